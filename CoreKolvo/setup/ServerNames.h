#pragma once

#include <QString>

#include <optional>

namespace kolvo {

// Whether a display name may be given to a server. Keychain items and the server's file are
// keyed by the name, so a second server of one name would take over the first one's secrets
// and file; and the name must be usable as a file name.
class ServerNames {
public:
    static inline const QString kTaken = QStringLiteral("A server with this name already exists.");
    static inline const QString kNotAFileName = QStringLiteral("This name cannot be used as a file name.");

    // The error line for a name that is refused, or nothing. An empty name is left to the
    // sheets' own check. A name is taken when a file of that name is in the servers folder, or
    // a server there already carries it (a renamed server keeps its old file name). ownFile is
    // the file of the server being renamed, which does not count.
    static std::optional<QString> refusal(const QString& name, const QString& ownFile = {});
};

} // namespace kolvo
