#include "menu/RemoteManager.h"

#include "menu/AgentLinks.h"
#include "model/Remote.h"
#include "platform/DataFolders.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace kolvo {

namespace {

// A document without a server has no name; two nameless documents count as the same server.
std::optional<QString> nameOf(const ServerDocument& document)
{
    if (!document.remote)
        return std::nullopt;
    return document.remote->remoteName;
}

} // namespace

RemoteManager& RemoteManager::shared()
{
    static RemoteManager manager;
    static const bool releasedWithTheApplication = [] {
        // The documents own Qt objects (tunnels): they go while the application still exists,
        // not among the statics after it.
        qAddPostRoutine([] {
            manager.m_opened.clear();
            manager.m_cache.clear();
        });
        return true;
    }();
    (void)releasedWithTheApplication;
    return manager;
}

std::optional<QString> RemoteManager::savedServerPath() const
{
    const QString folder = DataFolders::servers();
    if (!QFileInfo::exists(folder) && !DataFolders::ensure(folder))
        return std::nullopt;
    return folder;
}

const RemoteManager::DocumentList& RemoteManager::documents()
{
    const std::optional<QString> folder = savedServerPath();
    if (!folder)
        return m_cache;
    QDir dir(*folder);
    if (!dir.exists() || !QFileInfo(*folder).isDir())
        return m_cache;
    // Every entry but the hidden ones, folders, devices and broken links included: each is tried
    // as a server file, and what is none is left out with its line in the log.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

    // Gone files leave first, so a server whose file was replaced under the same name is listed
    // from its new file in this same refresh.
    std::erase_if(m_cache, [](const std::shared_ptr<ServerDocument>& document) {
        return document->filePath().isEmpty() || !QFileInfo::exists(document->filePath());
    });

    for (const QString& entry : entries) {
        const QString path = dir.filePath(entry);
        // A listed file keeps its document: reading it again would only make a second document
        // (and a second tunnel) for one row.
        const bool cached = std::any_of(m_cache.begin(), m_cache.end(),
                                        [&](const auto& document) { return document->filePath() == path; });
        if (cached)
            continue;
        Result<std::unique_ptr<ServerDocument>> opened = ServerDocument::fromFile(path);
        if (!opened) {
            reportUnlisted(path, opened.error().message);
            continue;
        }
        std::shared_ptr<ServerDocument> document = std::move(opened).value();
        const std::optional<QString> name = nameOf(*document);
        const bool duplicate = std::any_of(m_cache.begin(), m_cache.end(),
                                           [&](const auto& cachedDocument) { return nameOf(*cachedDocument) == name; });
        if (duplicate) {
            reportUnlisted(path, QStringLiteral("another file holds a server of the same name"));
            continue;
        }
        m_reported.erase(path);
        m_cache.push_back(std::move(document));
    }
    // Files that are gone may be reported again should they come back.
    std::erase_if(m_reported,
                  [&](const auto& reported) { return !entries.contains(QFileInfo(reported.first).fileName()); });
    return m_cache;
}

void RemoteManager::reportUnlisted(const QString& path, const QString& reason)
{
    // The folder is read at every showing and reload: one line per version of the file, not
    // one per read.
    const QFileInfo info(path);
    const QPair<QDateTime, qint64> version{info.lastModified(), info.size()};
    const auto reported = m_reported.find(path);
    if (reported != m_reported.end() && reported->second == version)
        return;
    m_reported[path] = version;
    log(QStringLiteral("The server file %1 is not listed: %2").arg(path, reason));
}

std::shared_ptr<ServerDocument> RemoteManager::documentForPath(const QString& path)
{
    for (const auto& document : documents()) {
        if (document->filePath() == path)
            return document;
    }
    return nullptr;
}

void RemoteManager::openTunnel(const std::shared_ptr<Remote>& remote, std::function<void(bool)> handler)
{
    if (!remote)
        return;
    if (std::find(m_opened.begin(), m_opened.end(), remote) == m_opened.end())
        m_opened.push_back(remote);
    links::openTunnel(*remote, std::move(handler));
}

std::function<void(ReturnType)> RemoteManager::isTunnelSuccess(std::function<void(bool)> handler)
{
    return [handler = std::move(handler)](ReturnType outcome) { handler(outcome == ReturnType::Success); };
}

void RemoteManager::closeAllTunnels()
{
    for (const auto& document : documents()) {
        if (document->remote)
            links::closeTunnel(*document->remote);
    }
    // Servers whose file disappeared since their tunnel was opened are no longer listed, but
    // their ssh still runs until it is closed here.
    const std::vector<std::shared_ptr<Remote>> opened = std::move(m_opened);
    m_opened.clear();
    for (const auto& remote : opened) {
        const bool listed = std::any_of(m_cache.begin(), m_cache.end(),
                                        [&](const auto& document) { return document->remote == remote; });
        if (!listed)
            links::closeTunnel(*remote);
    }
}

std::optional<QStringList> RemoteManager::getServerOrder()
{
    const QVariant stored = UserDefaults::value(kServerOrderKey);
    if (!stored.isValid() || stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;

    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(stored.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isArray()) {
        const QString why = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                         : QStringLiteral("the order is not a list");
        log(QStringLiteral("Error: ") + why);
        return std::nullopt;
    }

    // An order is a set: a path stands in it once. Entries that are no path cannot name a row.
    QStringList order;
    for (const QJsonValue& element : json.array()) {
        if (element.isString() && !order.contains(element.toString()))
            order.append(element.toString());
    }

    const DocumentList& listed = shared().documents();
    order.removeIf([&](const QString& path) {
        return std::none_of(listed.begin(), listed.end(),
                            [&](const auto& document) { return document->filePath() == path; });
    });
    for (const auto& document : listed) {
        if (!document->filePath().isEmpty() && !order.contains(document->filePath()))
            order.append(document->filePath());
    }
    return order;
}

void RemoteManager::saveServerOrder(const std::optional<QStringList>& order)
{
    if (!order)
        return;
    UserDefaults::setValue(kServerOrderKey,
                           QJsonDocument(QJsonArray::fromStringList(*order)).toJson(QJsonDocument::Compact));
    for (const QString& path : *order)
        log(path);
}

} // namespace kolvo
