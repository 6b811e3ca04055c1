/*
 * Has the openssl program write a key and a certificate as PEM files, then loads both into Qt
 * objects that travel together as one value. A TLS server in a test takes its settings from
 * serverConfiguration(). A client in the same process accepts that server after
 * trustInThisProcess() has put the certificate among the default authorities.
 */
#include "support/TestCertificate.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace kolvo::test {

std::optional<TestCertificate> TestCertificate::make(QString* why)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath("key.pem"), certPath = dir.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", keyPath, "-out", certPath, "-days", "2", "-subj", "/CN=localhost", "-addext",
                              "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    // waitForFinished() is also false when openssl cannot be started, so a missing program ends
    // here too.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        if (why)
            *why = "openssl failed: " + QString::fromUtf8(openssl.readAllStandardError());
        return std::nullopt;
    }
    QFile keyFile(keyPath), certFile(certPath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Both files are read into memory here, because the folder goes away with dir on return.
    TestCertificate out{QSslCertificate(certFile.readAll(), QSsl::Pem), QSslKey(keyFile.readAll(), QSsl::Ec)};
    if (out.certificate.isNull() || out.key.isNull()) {
        if (why)
            *why = "the generated certificate does not load";
        return std::nullopt;
    }
    return out;
}

QSslConfiguration TestCertificate::serverConfiguration() const
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(certificate);
    c.setPrivateKey(key);
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    return c;
}

void TestCertificate::trustInThisProcess() const
{
    // The default is copied, extended and set back, so call this before the client's connection is
    // made: existing ones keep their configuration.
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(c);
}

} // namespace kolvo::test
