#pragma once

#include "connection/ReturnType.h"
#include "model/ConnectionProtocol.h"
#include "platform/Result.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kolvo {

class KolvoLocalProcess;

// One monitored server: how to reach it over SSH, the keychain account names of its secrets
// (never the secrets themselves), what was learnt about it when it was added, and its tunnel.
// Has identity (it owns the tunnel), so it is shared by pointer and never copied. No internal
// locking: used on the main thread.
class Remote {
public:
    // Keychain account names are these prefixes followed by the server's name when the record
    // is made; the record keeps the names, so renaming a server does not move its items.
    static inline const QString kKeyPhrasePrefix = QStringLiteral("com.vestrel.kolvo.keyPhrase.");
    static inline const QString kPasswordPrefix = QStringLiteral("com.vestrel.kolvo.password.");
    static inline const QString kAccessKeyPrefix = QStringLiteral("com.vestrel.kolvo.accessKey.");

    static QString keyPhraseAccount(const QString& remoteName) { return kKeyPhrasePrefix + remoteName; }
    static QString passwordAccount(const QString& remoteName) { return kPasswordPrefix + remoteName; }
    static QString accessKeyAccount(const QString& remoteName) { return kAccessKeyPrefix + remoteName; }
    // A fresh agent access key: a random UUID, upper case, 36 characters.
    static QString makeAccessKey();

    Remote(QString remoteName, QString remoteAddress, QString userName, qint64 sshPort, QString privateKey,
           std::optional<QString> keyPassphrase, std::optional<QString> password, ConnectionProtocol connectionProtocol,
           std::optional<QString> linuxRelease, std::optional<QString> accessKey, std::optional<QString> architecture,
           std::optional<QString> operatingSystem);
    ~Remote();
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    // The server's tunnel: a new one for every record, never encoded.
    std::unique_ptr<KolvoLocalProcess> localProcess;
    // Finds four free local ports and starts the tunnel's ssh; completion(Success) once ssh has
    // written its first output, Failure when it cannot start or ends first. While a tunnel is
    // being opened or is open, another call starts nothing and answers with its outcome.
    // Completions run on the main thread.
    void openTunnel(std::function<void(ReturnType)> completion);
    void closeTunnel();

    QString remoteName;
    QString remoteAddress;
    QString userName;
    qint64 sshPort = 0;
    QString privateKey;                   // the public key is this path followed by ".pub"
    std::optional<QString> keyPassphrase; // account names, not secrets
    std::optional<QString> password;
    std::optional<QString> accessKey;
    ConnectionProtocol connectionProtocol = ConnectionProtocol::privateKey;
    std::optional<QString> linuxRelease;
    std::optional<QString> operatingSystem;
    std::optional<QString> architecture;

    QString remoteSlug() const;
    // Name, address and user filled, a positive port, and a name that can be the file name of
    // the server's document.
    bool isValid() const;

    // The agent token; the keychain is not asked when the record names no access key.
    std::optional<QString> accessKeyValue() const;
    std::optional<QString> valueForSecureField(const QString& account) const;
    void set(const QString& value, const QString& account) const;
    void remove(const QString& account) const;

    // Decoding is strict about JSON types; unknown keys are ignored and a null optional reads as
    // absent. The error says which key failed.
    static Result<std::shared_ptr<Remote>> fromJson(const QJsonObject& object);
    // Absent optional fields are left out.
    QJsonObject toJson() const;

    // The private keys in a folder that have a ".pub" twin. The folder path is joined to the
    // names as it is, so callers pass one that ends in "/".
    static QStringList localPrivateKeys(const QString& path);

    // A display name used as a file name must not reach outside its folder.
    static bool isUsableFileName(const QString& name);
};

} // namespace kolvo
