/*
 * Hands out the version texts fixed at build time by BuildVersionValues.h; an empty git
 * description is reported as nullopt.
 */
#include "preferences/BuildVersion.h"

#include "BuildVersionValues.h"

namespace kolvo {

QString BuildVersion::version()
{
    return QStringLiteral(KOLVO_PROJECT_VERSION);
}

std::optional<QString> BuildVersion::buildNumber()
{
    const QString description = QStringLiteral(KOLVO_GIT_DESCRIPTION);
    if (description.isEmpty())
        return std::nullopt;
    return description;
}

// A missing part and an empty one count alike, so the caller never gets a line with empty
// brackets.
std::optional<QString> BuildVersion::versionLine(const std::optional<QString>& version,
                                                 const std::optional<QString>& build)
{
    if (!version || version->isEmpty() || !build || build->isEmpty())
        return std::nullopt;
    return QStringLiteral("Version %1 (%2)").arg(*version, *build);
}

} // namespace kolvo
