#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kolvo {

// One hit of a package search. Equal, and hashed, by name alone,
// so a set holds one entry per package.
class SearchPackageViewModel {
public:
    SearchPackageViewModel(QString packageName, QString packageDescription);

    // Both keys required, both strings; other members are ignored.
    static std::optional<SearchPackageViewModel> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    QString packageName;        // "PackageName"
    QString packageDescription; // "PackageDescription"

    bool operator==(const SearchPackageViewModel& other) const { return packageName == other.packageName; }
};

size_t qHash(const SearchPackageViewModel& model, size_t seed = 0);

} // namespace kolvo

template <> struct std::hash<kolvo::SearchPackageViewModel> {
    size_t operator()(const kolvo::SearchPackageViewModel& m) const { return std::hash<QString>()(m.packageName); }
};
