#pragma once

#include "connection/HttpRequest.h"

#include <QByteArray>
#include <QNetworkReply>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace kolvo {

// How one HTTP exchange ended. "HTTP error" means a status arrived (and the body with it);
// "transport error" means none did, or the body broke off.
struct HttpOutcome {
    std::optional<int> status;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    bool transportFailed() const;
    // A complete answer arrived (whatever its status): its body can be read.
    bool hasBody() const { return !transportFailed(); }
    bool statusIs200() const { return !transportFailed() && status == 200; }
    bool statusAtMost299() const { return !transportFailed() && *status <= 299; }
};

// The program's one HTTP session, on the main thread (replies arrive there too).
class HttpSession {
public:
    static QNetworkAccessManager* shared();

    enum class Redirects { follow, refuse };
    // Starts the request and calls done exactly once, on the main thread, with the outcome. The
    // reply is the started task: abort() it to cancel (done then sees a transport error). The
    // time-out is AppSettings::httpTimeout(). With Redirects::refuse a redirect is the answer
    // itself, so headers carrying secrets never travel to another address. With a maxBody, an
    // answer that grows beyond it is cut off and counts as a transport error.
    static QNetworkReply* send(QNetworkAccessManager* session, const HttpRequest& request,
                               std::function<void(const HttpOutcome&)> done, Redirects redirects = Redirects::refuse,
                               bool reloadIgnoringCache = false, qint64 maxBody = -1);
    static HttpOutcome outcomeOf(QNetworkReply* reply);
    static int timeoutMs();
};

} // namespace kolvo
