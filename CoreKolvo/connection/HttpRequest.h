#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkRequest;

namespace kolvo {

// An HTTP request as the REST and web clients build it: method, headers in the order they were
// set, and an optional body. Turned into a QNetworkRequest when sent; rendered as a curl command
// line for the log.
struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;

    // Replaces a header of that name (names compare case-insensitively) or adds it at the end.
    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
    std::optional<QByteArray> header(const QByteArray& name) const;

    // `curl "<url>"` [--head], then "-X <method>" unless GET or HEAD, one "-H '<name>: <value>'"
    // per header, and "-d '<body>'" for a UTF-8 body, joined by " \\\n\t"; nothing is escaped.
    // Empty for a request without a URL. Headers that carry secrets ("X-Kolvo-Token",
    // "Authorization") and "Cookie" are never rendered, so the text can go to the log.
    QString curlString() const;

    // The time-out is for the transfer (no data for that long ends it).
    QNetworkRequest toNetworkRequest(int timeoutMs) const;
};

} // namespace kolvo
