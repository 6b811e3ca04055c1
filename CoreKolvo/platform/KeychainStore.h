#pragma once

#include <QString>

#include <optional>

namespace kolvo {

// Secrets by account name in the user's Secret Service (schema "com.vestrel.kolvo", attribute
// "account"). Never unlocks and never prompts: a locked or absent keyring reads as absent and
// refuses writes, with one log line. There is no plain-text fallback, and secrets are never
// logged. Synchronous; an unlocked lookup takes a millisecond or two.
class KeychainStore {
public:
    [[nodiscard]] static std::optional<QString> get(const QString& account);
    [[nodiscard]] static bool set(const QString& account, const QString& secret);
    // True when no item remains for the account (also when there was none); false when one
    // stays, as in a locked keyring.
    static bool remove(const QString& account);
};

} // namespace kolvo
