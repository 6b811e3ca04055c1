/*
 * Stores one yes-or-no choice in UserDefaults and reads it back from there each time, so the
 * shared object holds no state of its own; an unset choice reads as false.
 */
#include "platform/Updater.h"

#include "platform/UserDefaults.h"

namespace kolvo {

namespace {
const QString kSendsSystemProfile = QStringLiteral("settings/sendsSystemProfile");
}

Updater* Updater::shared()
{
    static Updater updater;
    return &updater;
}

bool Updater::sendsSystemProfile() const
{
    return UserDefaults::value(kSendsSystemProfile, false).toBool();
}

void Updater::setSendsSystemProfile(bool on)
{
    UserDefaults::setValue(kSendsSystemProfile, on);
}

} // namespace kolvo
