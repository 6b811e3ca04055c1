/*
 * Gives the catalogue types a shared set of decoding steps that return either a value or an error
 * with its position. The readers build on each other: member finds a key, string and array check
 * its type, and list and stringList walk the array's items. The `where` text passes down through
 * the fromJson calls and grows by one step per list, and the first error ends the whole decoding.
 */
#pragma once

// Strict readers for the catalogue's JSON: every key required, types exact, unknown keys
// ignored. Each error names the key and where it sits ("Commands[2].PlatformHandlers[0]").

#include "platform/Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace kolvo::catalog_json {

// At the root `where` is empty, and the message then stands without a position.
inline Error error(const QString& where, const QString& what)
{
    return Error{QStringLiteral("com.vestrel.kolvo.catalog"), 1,
                 where.isEmpty() ? what : QStringLiteral("%1 at %2").arg(what, where)};
}

inline Result<QJsonObject> object(const QJsonValue& value, const QString& where)
{
    if (!value.isObject())
        return error(where, QStringLiteral("Expected an object"));
    return value.toObject();
}

inline Result<QJsonValue> member(const QJsonObject& o, const QString& key, const QString& where)
{
    const QJsonValue v = o.value(key);
    // Only an absent key is undefined. A JSON null counts as present and fails later in the
    // caller's type check, so the two cases give different messages.
    if (v.isUndefined())
        return error(where, QStringLiteral("No value for key \"%1\"").arg(key));
    return v;
}

inline Result<QString> string(const QJsonObject& o, const QString& key, const QString& where)
{
    Result<QJsonValue> v = member(o, key, where);
    if (!v)
        return v.error();
    if (!v->isString())
        return error(where, QStringLiteral("Value for key \"%1\" is not a string").arg(key));
    return v->toString();
}

inline Result<QJsonArray> array(const QJsonObject& o, const QString& key, const QString& where)
{
    Result<QJsonValue> v = member(o, key, where);
    if (!v)
        return v.error();
    if (!v->isArray())
        return error(where, QStringLiteral("Value for key \"%1\" is not an array").arg(key));
    return v->toArray();
}

// From "Commands[2]", "PlatformHandlers" and 0 this makes "Commands[2].PlatformHandlers[0]"; with
// an empty `where` the leading dot is left out.
inline QString at(const QString& where, const QString& key, qsizetype index)
{
    const QString item = QStringLiteral("%1[%2]").arg(key).arg(index);
    return where.isEmpty() ? item : where + QLatin1Char('.') + item;
}

// A list of T, each decoded with T::fromJson(value, where).
template <typename T> Result<QList<T>> list(const QJsonObject& o, const QString& key, const QString& where)
{
    Result<QJsonArray> a = array(o, key, where);
    if (!a)
        return a.error();
    QList<T> items;
    items.reserve(a->size());
    for (qsizetype i = 0; i < a->size(); ++i) {
        // T needs a static fromJson that takes the value and its position. One bad item fails the
        // whole list, and the items decoded so far are dropped.
        Result<T> item = T::fromJson(a->at(i), at(where, key, i));
        if (!item)
            return item.error();
        items.append(std::move(item).value());
    }
    return items;
}

inline Result<QStringList> stringList(const QJsonObject& o, const QString& key, const QString& where)
{
    Result<QJsonArray> a = array(o, key, where);
    if (!a)
        return a.error();
    QStringList items;
    for (qsizetype i = 0; i < a->size(); ++i) {
        // The position names the item itself, not just the list's key.
        if (!a->at(i).isString())
            return error(at(where, key, i), QStringLiteral("Expected a string"));
        items.append(a->at(i).toString());
    }
    return items;
}

} // namespace kolvo::catalog_json
