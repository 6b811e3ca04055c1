/*
 * Keeps the headers of an HTTP request and renders the request in two forms, a curl command line
 * and a QNetworkRequest. Header access goes through one case-insensitive name comparison, which
 * also decides what curlString leaves out. Neither rendering changes the request.
 */
#include "connection/HttpRequest.h"

#include "extensions/StringExtensions.h"

#include <QNetworkRequest>
#include <QStringList>

namespace kolvo {

namespace {
bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool neverRendered(const QByteArray& name)
{
    return sameName(name, "Cookie") || sameName(name, "X-Kolvo-Token") || sameName(name, "Authorization");
}

} // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& h : headers) {
        if (sameName(h.first, name)) {
            // Overwritten in place, so the header keeps its position in the order sent and
            // printed.
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray& name)
{
    headers.removeIf([&](const auto& h) { return sameName(h.first, name); });
}

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (sameName(h.first, name))
            return h.second;
    // No value means the header is absent; a header set to empty text returns an empty array
    // instead.
    return std::nullopt;
}

QString HttpRequest::curlString() const
{
    if (url.isEmpty())
        return {};
    QStringList pieces;
    QString first = QStringLiteral("curl \"") + url.toString(QUrl::FullyEncoded) + '"';
    // curl needs --head here, because "-X HEAD" changes only the method word and leaves it waiting
    // for a body.
    if (method == "HEAD")
        first += QStringLiteral(" --head");
    pieces.append(first);
    if (method != "GET" && method != "HEAD")
        pieces.append(QStringLiteral("-X ") + QString::fromUtf8(method));
    for (const auto& [name, value] : headers)
        if (!neverRendered(name))
            pieces.append(QStringLiteral("-H '") + QString::fromUtf8(name) + ": " + QString::fromUtf8(value) + "'");
    if (body)
        if (const auto text = strictUtf8(*body))
            pieces.append(QStringLiteral("-d '") + *text + "'");
    // Backslash and newline continue the shell command on the next line.
    return pieces.join(QStringLiteral(" \\\n\t"));
}

// QNetworkRequest has no place for the method or body, so the sender must pass those separately,
// as HttpSession::send does.
QNetworkRequest HttpRequest::toNetworkRequest(int timeoutMs) const
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(timeoutMs);
    return request;
}

} // namespace kolvo
