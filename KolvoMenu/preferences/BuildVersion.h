#pragma once

#include <QString>

#include <optional>

namespace kolvo {

// What the build knows of itself: the project's version and, when the build was configured in
// a git checkout, that checkout's description (the build number).
class BuildVersion {
public:
    static QString version();
    static std::optional<QString> buildNumber();

    // "Version 0.1.0 (v0.1.0-3-gabc1234)"; nothing without a build number.
    static std::optional<QString> versionLine(const std::optional<QString>& version,
                                              const std::optional<QString>& build);
};

} // namespace kolvo
