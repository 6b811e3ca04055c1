#pragma once

#include <QString>

namespace kolvo {

// The program's two notifications. "didChangeServers": the servers changed, or the menu must be
// rebuilt (the menu alone observes it, once its view has loaded; no object; user info absent or
// one of the keys below mapped to ""). "appAppearanceChanged": the desktop's light or dark
// appearance changed (posted by Appearance; every menu, dashboard and panel recolours itself).
inline const QString kDidChangeServers = QStringLiteral("didChangeServers");
inline const QString kAppAppearanceChanged = QStringLiteral("appAppearanceChanged");

inline const QString kNewServerKey = QStringLiteral("newServer");
inline const QString kUpdateServerKey = QStringLiteral("updateServer");
inline const QString kDeleteServerKey = QStringLiteral("deleteServer");
inline const QString kReorderServerKey = QStringLiteral("reorderServer");

} // namespace kolvo
