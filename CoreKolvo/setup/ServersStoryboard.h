#pragma once

#include <QString>

class QWidget;

namespace kolvo {

// The "Servers" storyboard of the library: the setup sheets and the installer page made by their
// identifiers. Each controller's objectName is its identifier, so tests find them by name.
//   sheets (window-modal QDialogs, parent = the window they are a sheet of):
//     "NewServerWindowController"  -> NewServerWindowController
//     "EditServerWindowController" -> EditServerWindowController
//   page (parent may be null; the add sheet's showPage adopts it):
//     "KolvodInstallerViewController" -> KolvodInstallerViewController
class ServersStoryboard {
public:
    static inline const QString kName = QStringLiteral("Servers");
    static inline const QString kNewServerWindowController = QStringLiteral("NewServerWindowController");
    static inline const QString kEditServerWindowController = QStringLiteral("EditServerWindowController");
    static inline const QString kKolvodInstallerViewController = QStringLiteral("KolvodInstallerViewController");

    // A new controller of that identifier (qobject_cast it to its class), or null for an
    // identifier the storyboard does not hold.
    static QWidget* instantiateController(const QString& identifier, QWidget* parent = nullptr);
};

} // namespace kolvo
