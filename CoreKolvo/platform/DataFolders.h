#pragma once

#include <QString>

namespace kolvo {

// The program's two data folders. Every path to them goes through these functions.
class DataFolders {
public:
    // <data>/Kolvo/Servers: one server document per server.
    static QString servers();
    // <data>/Kolvo/Keys: generated key pairs.
    static QString keys();
    // Creates the folder (and its parents) when missing; false when that fails.
    [[nodiscard]] static bool ensure(const QString& folder);
};

} // namespace kolvo
