/*
 * Checks an address and hands it to the current opener, a static function object that starts as
 * the desktop's and can be swapped.
 */
#include "platform/UrlOpener.h"

#include "platform/Log.h"

#include <QDesktopServices>

namespace kolvo {

namespace {

bool desktopOpen(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

UrlOpener::Opener& current()
{
    static UrlOpener::Opener opener = desktopOpen;
    return opener;
}

} // namespace

bool UrlOpener::isWebOrMail(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool UrlOpener::open(const QUrl& url)
{
    if (!isWebOrMail(url)) {
        log(QStringLiteral("Not opening \"%1\": only web pages and mail addresses are opened")
                .arg(url.toDisplayString()));
        return false;
    }
    return current()(url);
}

UrlOpener::Opener UrlOpener::replace(Opener opener)
{
    Opener earlier = std::move(current());
    // The move leaves current() in an unspecified state, so it is assigned in either case: open()
    // calls it unchecked.
    current() = opener ? std::move(opener) : Opener(desktopOpen);
    return earlier;
}

} // namespace kolvo
