#pragma once

#include <QString>

#include <optional>

namespace kolvo {

// How an SSH session logs in: a password, or a private key file with its pass-phrase and,
// optionally, its public key file. Holds secrets: never log one.
struct SshLogin {
    enum class Kind { password, keyFiles };

    Kind kind = Kind::password;
    QString userName;
    QString password;
    QString passphrase;
    std::optional<QString> publicKeyPath;
    QString privateKeyPath;

    static SshLogin byPassword(QString userName, QString password)
    {
        SshLogin login;
        login.kind = Kind::password;
        login.userName = std::move(userName);
        login.password = std::move(password);
        return login;
    }

    static SshLogin byKeyFiles(QString userName, QString passphrase, std::optional<QString> publicKeyPath,
                               QString privateKeyPath)
    {
        SshLogin login;
        login.kind = Kind::keyFiles;
        login.userName = std::move(userName);
        login.passphrase = std::move(passphrase);
        login.publicKeyPath = std::move(publicKeyPath);
        login.privateKeyPath = std::move(privateKeyPath);
        return login;
    }
};

} // namespace kolvo
