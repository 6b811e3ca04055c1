#pragma once

#include "platform/Result.h"

#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace kolvo {

// Newsletter sign-up with the mailing-list service's REST API over HTTPS (certificates verified).
// The host, list id and data-centre label are settings (AppSettings), the API key is a secret in
// the keychain (AppSettings::mailingListApiKey()); the key is never logged. Main thread; the
// completion runs there, exactly once.
class Mailchimp {
public:
    // Success (true) only for status 200; anything else, a missing setting or no answer at all
    // gives the one error of domain "com.vestrel.kolvo", code 1. The address is sent unchanged.
    static void subscribe(const QString& email, std::function<void(Result<bool>)> completion,
                          QNetworkAccessManager* session = nullptr);

    // "https://<host>/3.0/lists/<list id>/members/"; empty when the host setting is no host.
    static QUrl membersUrl(const QString& host, const QString& listId);
};

} // namespace kolvo
