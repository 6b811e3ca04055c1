#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <compare>
#include <optional>

namespace kolvo {

// One user-defaults key.
struct Setting {
    QString rawValue;

    explicit Setting(QString raw) : rawValue(std::move(raw)) {}
    bool operator==(const Setting&) const = default;
    auto operator<=>(const Setting& other) const { return rawValue.compare(other.rawValue) <=> 0; }

    static const Setting isLegacyMigrationComplete;
    static const Setting tintColor;
};

// A typed front of the user-defaults store, addressed by Setting. Every call goes straight to
// the store; nothing is cached.
class UserSettings {
public:
    static inline const QString userSettingsMigrationDidComplete = QStringLiteral("userSettingsMigrationDidComplete");

    static UserSettings& shared();

    bool has(const Setting& key) const;
    std::optional<QVariantList> array(const Setting& key) const;
    bool boolValue(const Setting& key) const;
    std::optional<QByteArray> data(const Setting& key) const;
    std::optional<QVariantMap> dictionary(const Setting& key) const;
    float floatValue(const Setting& key) const;
    qint64 integer(const Setting& key) const;
    std::optional<QVariant> object(const Setting& key) const;
    std::optional<QStringList> stringArray(const Setting& key) const;
    std::optional<QString> string(const Setting& key) const;
    double doubleValue(const Setting& key) const;
    std::optional<QUrl> url(const Setting& key) const;
    // A keyed archive is a JSON document stored as bytes; nothing when the key holds no data
    // or the data is not such a document.
    std::optional<QJsonValue> archivedObject(const Setting& key) const;

    void set(bool value, const Setting& key);
    void set(float value, const Setting& key);
    void set(qint64 value, const Setting& key);
    void set(int value, const Setting& key) { set(qint64(value), key); }
    void set(double value, const Setting& key);
    // Nothing removes the value.
    void set(const std::optional<QString>& value, const Setting& key);
    void set(const char* value, const Setting& key) { set(std::optional<QString>(QString::fromUtf8(value)), key); }
    void set(const std::optional<QVariant>& value, const Setting& key);
    void set(const std::optional<QUrl>& value, const Setting& key);
    void setArchivableObject(const QJsonValue& value, const Setting& key);
    void remove(const Setting& key);
    // Removes, one key at a time, every key the store holds.
    void reset();
};

} // namespace kolvo
