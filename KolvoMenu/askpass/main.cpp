// The tunnel's askpass helper. ssh runs it (SSH_ASKPASS, SSH_ASKPASS_REQUIRE=force) with its
// prompt as the only argument; the tunnel names the key file and the keychain account of its
// pass-phrase in KOLVO_ASKPASS_KEY and KOLVO_ASKPASS_ACCOUNT. It answers one prompt only, ssh's
// request for that key's pass-phrase, with the pass-phrase read from the keychain, written to
// ssh alone (standard output); any other prompt, a password prompt above all, gets nothing and
// a non-zero exit, so a key the server refuses never sends the pass-phrase as a password.
#include "platform/KeychainStore.h"
#include "platform/Log.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// ssh's prompt for a key's pass-phrase; it prints at most 100 bytes of the file's name.
QByteArray passphrasePrompt(const QByteArray& keyFile)
{
    return "Enter passphrase for key '" + keyFile.left(100) + "': ";
}

int refuse(const QByteArray& why)
{
    std::fprintf(stderr, "kolvo-askpass: %s\n", why.constData());
    return 1;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Standard output is ssh's answer: every log line goes to standard error.
    kolvo::setLogSink(
        [](const QString& line) { std::fprintf(stderr, "kolvo-askpass: %s\n", line.toUtf8().constData()); });
    const QByteArray keyFile = qgetenv("KOLVO_ASKPASS_KEY");
    const QByteArray account = qgetenv("KOLVO_ASKPASS_ACCOUNT");
    if (argc != 2 || keyFile.isEmpty() || account.isEmpty())
        return refuse("started without a prompt, a key file or an account");
    if (QByteArray(argv[1]) != passphrasePrompt(keyFile))
        return refuse(QByteArray("not answering \"") + argv[1] + "\"");
    const std::optional<QString> passphrase = kolvo::KeychainStore::get(QString::fromUtf8(account));
    if (!passphrase)
        return refuse("no pass-phrase in the keychain under " + account);
    QByteArray answer = passphrase->toUtf8() + '\n';
    const bool written = writeAll(STDOUT_FILENO, answer);
    answer.fill('\0');
    return written ? 0 : refuse("ssh did not take the answer");
}
