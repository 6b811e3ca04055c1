#pragma once

#include <QString>

#include <optional>

namespace kolvo {

// A library's or the program's resource folder, found by its identifier
// ("com.vestrel.CoreKolvo", "com.vestrel.KolvoMenu"). Looked up, in order, under
// $KOLVO_RESOURCES/<identifier>, the build tree's share/kolvo/<identifier> and the installed
// share/kolvo/<identifier>.
class Bundle {
public:
    static std::optional<Bundle> forIdentifier(const QString& identifier);

    QString identifier() const { return m_identifier; }
    QString path() const { return m_path; }
    // The file "<name>.<type>" (or "<name>" when type is empty), if it exists.
    std::optional<QString> pathForResource(const QString& name, const QString& type = {}) const;

private:
    Bundle(QString identifier, QString path) : m_identifier(std::move(identifier)), m_path(std::move(path)) {}
    QString m_identifier;
    QString m_path;
};

} // namespace kolvo
