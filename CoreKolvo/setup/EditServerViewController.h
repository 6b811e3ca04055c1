#pragma once

#include "platform/ViewController.h"

#include <QList>
#include <QPointer>

#include <memory>

class QLabel;

namespace kolvo {

class ServerDocument;
class ServerFormViewController;

// The edit-server sheet's content: the server form (its first child, without the new-key option)
// filled from the document's record when shown, and a one-line error label for a refused name or
// a failed save. Main thread only.
class EditServerViewController : public ViewController {
    Q_OBJECT
public:
    explicit EditServerViewController(QWidget* parent = nullptr);

    ServerFormViewController* serverFormVC = nullptr;
    QLabel* errorLabel = nullptr; // "errorLabel"; hidden while there is no error

    // The server to edit; set by the Servers pane before the sheet opens.
    std::shared_ptr<ServerDocument> document() const { return m_document; }
    void setDocument(std::shared_ptr<ServerDocument> document) { m_document = std::move(document); }

    QList<ViewController*> childViewControllers() const;
    void showError(const QString& text);
    void hideError();

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    void findForm();
    void fillForm();

    std::shared_ptr<ServerDocument> m_document;
    QList<QPointer<ViewController>> m_children;
};

} // namespace kolvo
