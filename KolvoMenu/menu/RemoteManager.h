#pragma once

#include "connection/ReturnType.h"
#include "model/ServerDocument.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kolvo {

class Remote;

// The program's one list of servers: the servers folder, the documents opened from it (kept for
// the life of the program, since each owns its server's tunnel) and the display order saved in
// the user defaults. Every read reconciles the list and the order with the folder, so a deleted
// server is never listed and a new one never hidden. Main thread only.
class RemoteManager {
public:
    using DocumentList = std::vector<std::shared_ptr<ServerDocument>>;

    static inline const QString kServerOrderKey = QStringLiteral("com.vestrel.kolvo.serverOrder");

    static RemoteManager& shared();

    // The servers folder, created when missing; nothing when it cannot be created.
    std::optional<QString> savedServerPath() const;

    // Refreshes the cache from the folder and returns it: documents whose file is gone leave,
    // every readable file of a server not yet listed joins. A cached document is kept as it is
    // (its tunnel lives in it), never replaced by a fresh reading of its file.
    const DocumentList& documents();
    // The cache as the last refresh left it.
    const DocumentList& cachedDocuments() const { return m_cache; }

    // Requests the server's tunnel and remembers the server, so closeAllTunnels() stops the
    // tunnel even when the server's file disappears meanwhile. handler gets true on success,
    // false on failure.
    void openTunnel(const std::shared_ptr<Remote>& remote, std::function<void(bool)> handler);
    // Closes the tunnel of every listed server and of every server a tunnel was opened for.
    void closeAllTunnels();
    // Servers whose tunnel was requested and not closed since (for tests and the benchmark).
    size_t openedTunnelCount() const { return m_opened.size(); }

    // The saved order (file paths), reconciled in memory with documents(): paths of servers
    // that are gone are left out, servers missing from it are appended. Nothing when no order is
    // saved or it cannot be read. The reconciled order is not written back.
    static std::optional<QStringList> getServerOrder();
    // Stores the order (nothing for none) and writes its paths to the log, one per line.
    static void saveServerOrder(const std::optional<QStringList>& order);

    // The completion a tunnel request takes, calling handler with true for Success and false for
    // Failure on the thread the tunnel reports on.
    static std::function<void(ReturnType)> isTunnelSuccess(std::function<void(bool)> handler);

    // The first document listed for a path.
    std::shared_ptr<ServerDocument> documentForPath(const QString& path);

private:
    RemoteManager() = default;

    // Logs why a file of the folder is not listed, once per version of that file.
    void reportUnlisted(const QString& path, const QString& reason);

    DocumentList m_cache;
    std::vector<std::shared_ptr<Remote>> m_opened;
    // The files reported as unlisted, each with the version (time and size) that was reported.
    std::map<QString, QPair<QDateTime, qint64>> m_reported;
};

} // namespace kolvo
