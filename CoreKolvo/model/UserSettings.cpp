/*
 * Typed access to the UserDefaults store, with no state held here. Reads go through stored(),
 * which separates a missing key from a present one; each getter then decides which stored types it
 * accepts. The number and bool getters convert and fall back to zero or false, while the optional
 * ones return nothing for a type they don't take. Writes pass straight to UserDefaults, and JSON
 * archives travel as bytes, so archivedObject() reads through data().
 */
#include "model/UserSettings.h"

#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kolvo {

// These are built at run time, so a static object in another source file must not use them in its
// own constructor: the order between files is not fixed.
const Setting Setting::isLegacyMigrationComplete{QStringLiteral("isLegacyMigrationComplete")};
const Setting Setting::tintColor{QStringLiteral("tintColor")};

namespace {

// Empty only when the key is missing; the type of the value is left to the caller to judge.
std::optional<QVariant> stored(const Setting& key)
{
    const auto store = UserDefaults::store();
    if (!store->contains(key.rawValue))
        return std::nullopt;
    return store->value(key.rawValue);
}

template <typename T> std::optional<T> storedAs(const Setting& key)
{
    const auto v = stored(key);
    if (!v || !v->canConvert<T>())
        return std::nullopt;
    return v->value<T>();
}

} // namespace

UserSettings& UserSettings::shared()
{
    static UserSettings settings;
    return settings;
}

bool UserSettings::has(const Setting& key) const
{
    // True for a value of any type, so a typed getter can still return nothing for the same key.
    return stored(key).has_value();
}

std::optional<QVariantList> UserSettings::array(const Setting& key) const
{
    const auto v = stored(key);
    // A string list is accepted too: toList() turns each string into a variant.
    if (!v || (v->typeId() != QMetaType::QVariantList && v->typeId() != QMetaType::QStringList))
        return std::nullopt;
    return v->toList();
}

bool UserSettings::boolValue(const Setting& key) const
{
    const auto v = stored(key);
    // QVariant's rules apply to text: "false", "0" and "" read as false, other strings as true.
    return v && v->toBool();
}

std::optional<QByteArray> UserSettings::data(const Setting& key) const
{
    const auto v = stored(key);
    // The type must match exactly, so stored text is refused rather than turned into bytes.
    if (!v || v->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v->toByteArray();
}

std::optional<QVariantMap> UserSettings::dictionary(const Setting& key) const
{
    const auto v = stored(key);
    if (!v || v->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v->toMap();
}

float UserSettings::floatValue(const Setting& key) const
{
    const auto v = stored(key);
    // A missing key and a value that cannot convert both give 0; ask has() to tell a missing key
    // from a stored zero.
    return v ? v->toFloat() : 0.0f;
}

qint64 UserSettings::integer(const Setting& key) const
{
    const auto v = stored(key);
    // Text is parsed: "12" gives 12, "abc" gives 0.
    return v ? v->toLongLong() : 0;
}

std::optional<QVariant> UserSettings::object(const Setting& key) const
{
    return stored(key);
}

std::optional<QStringList> UserSettings::stringArray(const Setting& key) const
{
    const auto v = stored(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::QStringList)
        return v->toStringList();
    if (v->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& item : v->toList()) {
        // One item that is not a string rejects the whole list: ["a", 1] gives nothing, not ["a"].
        // An empty list passes and comes back empty.
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

std::optional<QString> UserSettings::string(const Setting& key) const
{
    const auto v = stored(key);
    if (!v || v->typeId() != QMetaType::QString)
        return std::nullopt;
    return v->toString();
}

double UserSettings::doubleValue(const Setting& key) const
{
    const auto v = stored(key);
    return v ? v->toDouble() : 0.0;
}

std::optional<QUrl> UserSettings::url(const Setting& key) const
{
    const auto v = stored(key);
    if (!v)
        return std::nullopt;
    // An address may be stored as a QUrl or as plain text; a type with no text form becomes an
    // empty URL, which the next test rejects.
    const QUrl u = v->typeId() == QMetaType::QUrl ? v->toUrl() : QUrl(v->toString());
    if (!u.isValid() || u.isEmpty())
        return std::nullopt;
    return u;
}

std::optional<QJsonValue> UserSettings::archivedObject(const Setting& key) const
{
    const auto bytes = data(key);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // The root is an array or an object, so a lone value comes back in its wrapper: 5 stored by
    // setArchivableObject() is read as [5].
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

void UserSettings::set(bool value, const Setting& key)
{
    UserDefaults::setValue(key.rawValue, value);
}
void UserSettings::set(float value, const Setting& key)
{
    UserDefaults::setValue(key.rawValue, value);
}
void UserSettings::set(qint64 value, const Setting& key)
{
    UserDefaults::setValue(key.rawValue, value);
}
void UserSettings::set(double value, const Setting& key)
{
    UserDefaults::setValue(key.rawValue, value);
}

void UserSettings::set(const std::optional<QString>& value, const Setting& key)
{
    if (value)
        UserDefaults::setValue(key.rawValue, *value);
}

void UserSettings::set(const std::optional<QVariant>& value, const Setting& key)
{
    if (value)
        UserDefaults::setValue(key.rawValue, *value);
}

void UserSettings::set(const std::optional<QUrl>& value, const Setting& key)
{
    if (value)
        UserDefaults::setValue(key.rawValue, *value);
}

void UserSettings::setArchivableObject(const QJsonValue& value, const Setting& key)
{
    QJsonDocument doc;
    if (value.isArray())
        doc = QJsonDocument(value.toArray());
    else if (value.isObject())
        doc = QJsonDocument(value.toObject());
    else
        doc = QJsonDocument(QJsonArray{value}); // a lone value is archived inside an array
    // toJson() yields a QByteArray, the one type data() accepts when archivedObject() reads the
    // key back.
    UserDefaults::setValue(key.rawValue, doc.toJson(QJsonDocument::Compact));
}

void UserSettings::remove(const Setting& key)
{
    UserDefaults::remove(key.rawValue);
}

void UserSettings::reset()
{
    const auto store = UserDefaults::store();
    // The list of keys is asked for once, before the first removal, and includes keys that have no
    // Setting constant.
    for (const QString& key : store->allKeys())
        store->remove(key);
}

} // namespace kolvo
