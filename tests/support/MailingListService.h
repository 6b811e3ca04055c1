// The newsletter service as the sign-up tests meet it: the HTTP stand-in on loopback TLS with a
// throwaway certificate this process trusts, and the settings and keychain item that point the
// sign-up at it.
#pragma once

#include "platform/UserDefaults.h"
#include "support/HttpStandIn.h"
#include "support/TestCertificate.h"

#include <QString>

#include <optional>

namespace kolvo::test {

// Empty when the service listens and the sign-up is configured for it; else what went wrong.
inline QString startMailingListService(std::optional<TestCertificate>& cert, HttpStandIn& service,
                                       const QString& apiKey)
{
    QString why;
    cert = TestCertificate::make(&why);
    if (!cert)
        return why;
    if (!service.listenTls(cert->serverConfiguration()))
        return QStringLiteral("the TLS stand-in cannot listen");
    cert->trustInThisProcess();
    AppSettings::setString("mailingListHost", QStringLiteral("localhost:%1").arg(service.port()));
    AppSettings::setString("mailingListId", "a1b2c3");
    AppSettings::setString("mailingListDataCentre", "us7");
    if (!AppSettings::setMailingListApiKey(apiKey))
        return QStringLiteral("the keychain refused the key: run under scripts/test-env");
    return {};
}

} // namespace kolvo::test
