#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace kolvo {

// One item of the maker's news feed, with its seen flag in the user defaults under
// "com.vestrel.kolvo.news." and the id in decimal.
struct NewsDataModel {
    qint64 id = 0;
    QString info; // shown as plain text
    QUrl url;

    static inline const QString kSeenPrefix = QStringLiteral("com.vestrel.kolvo.news.");

    // All three keys required: "id" an integer, "info" a string, "url" a string that is a URL.
    static std::optional<NewsDataModel> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    QString seenKey() const { return kSeenPrefix + QString::number(id); }
    void markSeen() const;
    bool hasBeenSeen() const;

    bool operator==(const NewsDataModel&) const = default;
};

} // namespace kolvo
