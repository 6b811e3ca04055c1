#include "terminal-view/TerminalViewDelegate.h"

#include "platform/Log.h"
#include "platform/UrlOpener.h"

#include <QApplication>
#include <QUrl>

namespace kolvo {

namespace {

void desktopBeep()
{
    QApplication::beep();
}

TerminalViewDelegate::BellHook& bellHook()
{
    static TerminalViewDelegate::BellHook hook = desktopBeep;
    return hook;
}

} // namespace

void TerminalViewDelegate::requestOpenLink(TerminalView&, const QString& link, const QMap<QString, QString>&)
{
    openLink(link);
}

void TerminalViewDelegate::openLink(const QString& link)
{
    // The program gave a URL: it is read as one, so its escapes and its fragment stay what they
    // are (encoding it again would turn "%20" into "%2520" and "#" into part of the path).
    const QUrl url(link.trimmed(), QUrl::TolerantMode);
    if (!UrlOpener::isWebOrMail(url)) {
        log(QStringLiteral(
                "Not opening a terminal link with scheme \"%1\": only http, https and mailto links are opened")
                .arg(url.scheme().left(32)));
        return;
    }
    if (!UrlOpener::open(url))
        log(QStringLiteral("Could not open the terminal link %1").arg(url.toDisplayString()));
}

void TerminalViewDelegate::bell(TerminalView&)
{
    if (bellHook())
        bellHook()();
}

TerminalViewDelegate::BellHook TerminalViewDelegate::replaceBell(BellHook hook)
{
    BellHook earlier = std::move(bellHook());
    bellHook() = hook ? std::move(hook) : BellHook(desktopBeep);
    return earlier;
}

} // namespace kolvo
