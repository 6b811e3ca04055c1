#pragma once

namespace kolvo {

// The software-update switch for sending the system profile with update checks. Linux packages
// update through the package manager, so this only keeps the user's choice; nothing is checked.
class Updater {
public:
    // The shared updater; always present here.
    static Updater* shared();

    bool sendsSystemProfile() const;
    void setSendsSystemProfile(bool on);
};

} // namespace kolvo
