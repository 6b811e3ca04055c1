#pragma once

namespace kolvo {

// The activation policy the program sets and reads: whether only the tray icon is up
// (accessory) or a regular window is open. It has no visible effect on Linux, where a tray
// program never has a Dock icon; the program reads it back as the sign that the preferences
// window is open.
class Application {
public:
    enum class ActivationPolicy { regular, accessory, prohibited };

    static ActivationPolicy activationPolicy();
    static void setActivationPolicy(ActivationPolicy policy);
};

} // namespace kolvo
