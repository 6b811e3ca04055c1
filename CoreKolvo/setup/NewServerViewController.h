#pragma once

#include "setup/SheetContentViewController.h"

class QProgressBar;

namespace kolvo {

class ServerFormViewController;

// The add-server sheet's content: the current page in containerView (first the server form,
// later the agent installer page), the spinner that turns while the server is probed, and the
// error label under the page. Its first child controller is the page shown. Main thread only.
class NewServerViewController : public SheetContentViewController {
    Q_OBJECT
public:
    explicit NewServerViewController(QWidget* parent = nullptr);

    QProgressBar* activityIndicator = nullptr; // "activityIndicator"; shown and busy while turning
    QWidget* containerView = nullptr;          // "containerView"

    // The page swap of the Servers pane: the first child goes, page becomes it, and page's view
    // fills containerView. The caller then gives the page its server.
    void showPage(ViewController* page);
    // The form while it is the page shown, else null.
    ServerFormViewController* serverForm() const;

    void startSpinner();
    void stopSpinner();
    bool isSpinning() const;
};

} // namespace kolvo
