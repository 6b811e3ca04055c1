#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kolvo {

// The program's named colours ("PrimaryText", "MenuBackground", ...), each with a light and a
// dark value, read from a JSON catalogue:
//   { "PrimaryText": { "light": "#1D1D1FFF", "dark": "#F2F2F7FF" }, ... }
// (colours as "#RRGGBBAA"). Views look a colour up every time they paint, so an appearance
// change needs no code of theirs. A name the catalogue lacks, or a value it cannot read, is
// absent: each caller applies its own fallback. Main thread only.
class NamedColor {
public:
    // The value for the current appearance (Appearance::shared()).
    static std::optional<QColor> named(const QString& name);
    static std::optional<QColor> named(const QString& name, bool dark);

    // The program's catalogue, a Qt resource of the program.
    static constexpr const char* kDefaultCatalogue = ":/com.vestrel.KolvoMenu/NamedColors.json";

    // Reads another catalogue instead (tests); an empty path returns to the default. A file
    // that cannot be read or parsed gives an empty catalogue and one log line.
    static void useCatalogue(const QString& path);
};

} // namespace kolvo
