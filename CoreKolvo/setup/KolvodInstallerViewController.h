#pragma once

#include "platform/ViewController.h"

#include <QPointer>

#include <memory>

class QLabel;
class QPushButton;

namespace kolvo {

class Remote;
class SshTerminalView;

// The add-server sheet's second page (objectName "KolvodInstallerViewController"): an SSH
// terminal on the new server into which the agent's install line is typed, without a line end,
// so the user presses Return and answers sudo's password prompt; and a button that opens the
// agent's web page. The user finishes with the sheet's Next.
//
// How the Servers pane drives it, once connectionInfoProvided has given it the probed record:
//   auto* page = qobject_cast<KolvodInstallerViewController*>(ServersStoryboard::instantiateController(
//       ServersStoryboard::kKolvodInstallerViewController));
//   sheet->contentViewController()->showPage(page);
//   page->setRemote(remote); // opens the terminal and types the line
// Without an access key in the keychain no terminal opens. When the line cannot be made (no
// agent distribution host configured, no operating system or architecture, or a value of the
// wrong form) nothing is typed, and the terminal and the page's label show why. Main thread
// only.
class KolvodInstallerViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kPressReturn = QStringLiteral(
        "Press Return in the terminal to install the Kolvo agent on your server. sudo may ask for your password.");
    // Followed by the reason the terminal shows.
    static inline const QString kNothingTyped = QStringLiteral("Nothing was typed: ");

    explicit KolvodInstallerViewController(QWidget* parent = nullptr);
    ~KolvodInstallerViewController() override;

    QLabel* introLabel = nullptr;             // "introLabel": what to do in the terminal
    QWidget* terminalContainerView = nullptr; // "terminalContainerView"
    QPushButton* detailsButton = nullptr;     // "viewKolvodDetailsButton"

    SshTerminalView* terminalView() const;
    std::shared_ptr<Remote> remote() const { return m_remote; }
    // Each record set opens a terminal on it (see above).
    void setRemote(std::shared_ptr<Remote> remote);

    // The site's "/kolvod.html" page, through UrlOpener.
    void viewKolvodDetails();

private:
    QPointer<SshTerminalView> m_terminalView;
    std::shared_ptr<Remote> m_remote;
};

} // namespace kolvo
