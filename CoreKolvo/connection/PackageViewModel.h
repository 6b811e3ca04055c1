#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kolvo {

// One installed or upgradable package, as the agent lists it. Equal, and hashed, by name alone,
// so a set holds one entry per package.
class PackageViewModel {
public:
    PackageViewModel(QString packageName, QString packageVersion);

    // Both keys required, both strings; other members are ignored.
    static std::optional<PackageViewModel> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    QString packageName;    // "PackageName"
    QString packageVersion; // "PackageVersion"

    bool operator==(const PackageViewModel& other) const { return packageName == other.packageName; }
};

size_t qHash(const PackageViewModel& model, size_t seed = 0);

} // namespace kolvo

template <> struct std::hash<kolvo::PackageViewModel> {
    size_t operator()(const kolvo::PackageViewModel& m) const { return std::hash<QString>()(m.packageName); }
};
