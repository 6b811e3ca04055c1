#pragma once

#include "connection/NewsDataModel.h"

#include <QList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace kolvo {

// Fetches the maker's news feed: "news.json" under the web site's root (the news feed address
// setting), a JSON array of items. Main thread; the completion runs there, exactly once.
class KolvoNewsAPI {
public:
    // With no session, the program's shared one.
    explicit KolvoNewsAPI(QNetworkAccessManager* session = nullptr);

    QUrl endpoint() const { return m_endpoint; }

    // The items in file order, or the empty list on any failure (no address set, no answer,
    // a body that is not an array of items, one item that does not decode, a body over 1 MiB).
    // The status is not looked at.
    void getNews(std::function<void(QList<NewsDataModel>)> completion) const;

    static QList<NewsDataModel> decode(const QByteArray& body);
    static constexpr qint64 kMaxBody = 1024 * 1024;

private:
    QUrl m_endpoint;
    QNetworkAccessManager* m_session = nullptr;
};

} // namespace kolvo
