/*
 * Looks colours up by name in a JSON catalogue that is read on the first lookup and kept in one
 * static object. Choosing another path only empties that object and marks it unread, so the next
 * lookup loads the new catalogue. A lookup without an explicit appearance takes the current one
 * and then goes the same way.
 */
#include "platform/NamedColor.h"

#include "extensions/ViewExtensions.h"
#include "platform/Appearance.h"
#include "platform/Log.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace kolvo {

namespace {

struct Pair {
    std::optional<QColor> light;
    std::optional<QColor> dark;
};

struct Catalogue {
    QString path;
    bool loaded = false;
    QHash<QString, Pair> colours;
};

Catalogue& catalogue()
{
    static Catalogue c{QString::fromLatin1(NamedColor::kDefaultCatalogue), false, {}};
    return c;
}

void load(Catalogue& c)
{
    // Set before the read, so a catalogue that fails is not opened and logged again at every
    // paint; useCatalogue() clears it for another try.
    c.loaded = true;
    c.colours.clear();
    QFile file(c.path);
    if (!file.open(QIODevice::ReadOnly)) {
        log("Named colours: cannot read " + c.path);
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject()) {
        log("Named colours: " + c.path + " is not a JSON object: " + error.errorString());
        return;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        // An entry that is not an object reads as an empty one, and its name still enters the
        // table.
        const QJsonObject entry = it.value().toObject();
        c.colours.insert(it.key(), Pair{colorFromHex(entry.value("light").toString()),
                                        colorFromHex(entry.value("dark").toString())});
    }
}

} // namespace

std::optional<QColor> NamedColor::named(const QString& name)
{
    return named(name, Appearance::shared().isDarkMode());
}

std::optional<QColor> NamedColor::named(const QString& name, bool dark)
{
    Catalogue& c = catalogue();
    if (!c.loaded)
        load(c);
    const auto it = c.colours.constFind(name);
    if (it == c.colours.constEnd())
        return std::nullopt;
    return dark ? it->dark : it->light;
}

void NamedColor::useCatalogue(const QString& path)
{
    Catalogue& c = catalogue();
    c.path = path.isEmpty() ? QString::fromLatin1(kDefaultCatalogue) : path;
    c.loaded = false;
    c.colours.clear();
}

} // namespace kolvo
