#pragma once

#include "setup/SheetContentViewController.h"

#include <memory>

namespace kolvo {

class ServerDocument;
class ServerFormViewController;

// The edit-server sheet's content: the server form (its first child, without the new-key option)
// filled from the document's record when shown, and an error label for a refused name or a
// failed save. Main thread only.
class EditServerViewController : public SheetContentViewController {
    Q_OBJECT
public:
    explicit EditServerViewController(QWidget* parent = nullptr);

    ServerFormViewController* serverFormVC = nullptr;

    // The server to edit; set by the Servers pane before the sheet opens.
    std::shared_ptr<ServerDocument> document() const { return m_document; }
    void setDocument(std::shared_ptr<ServerDocument> document) { m_document = std::move(document); }

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    void findForm();
    void fillForm();

    std::shared_ptr<ServerDocument> m_document;
};

} // namespace kolvo
