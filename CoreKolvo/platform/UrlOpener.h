#pragma once

#include <QUrl>

#include <functional>

namespace kolvo {

// Opens web pages and mail addresses with the desktop's handlers. Every caller goes through here,
// so tests can put a recorder in place and never start a browser or a mail program.
class UrlOpener {
public:
    // Returns false when nothing could open the address.
    using Opener = std::function<bool(const QUrl&)>;

    // Opens an http, https or mailto address; any other scheme is refused with a log line.
    static bool open(const QUrl& url);

    // Replaces the opener (tests); returns the one that was in place. An empty function
    // restores the desktop's.
    static Opener replace(Opener opener);

    // True for the schemes open() passes on: http, https, mailto.
    static bool isWebOrMail(const QUrl& url);
};

} // namespace kolvo
