/*
 * Maps an identifier to a factory and returns the fresh widget it builds, or null when no entry
 * matches.
 */
#include "setup/ServersStoryboard.h"

#include "setup/EditServerWindowController.h"
#include "setup/KolvodInstallerViewController.h"
#include "setup/NewServerWindowController.h"

#include <functional>
#include <map>

namespace kolvo {

QWidget* ServersStoryboard::instantiateController(const QString& identifier, QWidget* parent)
{
    using Make = std::function<QWidget*(QWidget*)>;
    // Built on the first call and reused afterwards. A new scene needs an entry here as well as
    // its identifier constant, or the lookup gives null.
    static const std::map<QString, Make> scenes{
        {kNewServerWindowController, [](QWidget* p) -> QWidget* { return new NewServerWindowController(p); }},
        {kEditServerWindowController, [](QWidget* p) -> QWidget* { return new EditServerWindowController(p); }},
        {kKolvodInstallerViewController, [](QWidget* p) -> QWidget* { return new KolvodInstallerViewController(p); }},
    };
    const auto scene = scenes.find(identifier);
    return scene == scenes.end() ? nullptr : scene->second(parent);
}

} // namespace kolvo
