#pragma once

#include <QString>

namespace kolvo {

// Starting the program at login: the XDG autostart entry ~/.config/autostart/kolvo.desktop
// (under $XDG_CONFIG_HOME when set). Written atomically, removed when switched off.
class LoginItemWrapper {
public:
    static bool isEnabled();
    // False when the entry could not be written or removed; the earlier state then stays.
    [[nodiscard]] static bool setEnabled(bool enabled);

    static QString autostartPath();
    // The entry that starts this program.
    static QByteArray desktopEntry(const QString& program);
    // A program path as one argument of a desktop entry's Exec key.
    static QString quotedExecArgument(const QString& program);
};

} // namespace kolvo
