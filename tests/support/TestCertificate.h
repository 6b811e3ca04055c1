#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <optional>

namespace kolvo::test {

// A throwaway self-signed certificate for "localhost" and 127.0.0.1, made with the openssl
// program in a temporary folder, for TLS servers in tests. Nothing trusts it until a test calls
// trustInThisProcess(), which adds it to this process's default TLS configuration only.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    static std::optional<TestCertificate> make(QString* why = nullptr);
    // The configuration a server presents.
    QSslConfiguration serverConfiguration() const;
    void trustInThisProcess() const;
};

} // namespace kolvo::test
