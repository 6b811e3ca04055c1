#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QPushButton;

namespace kolvo {

class EditServerViewController;
class Remote;
class ServerDocument;

// The edit-server sheet (objectName "EditServerWindowController"): a window-modal dialog showing
// the server form filled from one saved server, with Save and Cancel. It logs in to nothing; it
// stores the pass-phrase and password in the keychain under the name now in the form, then
// writes the form back into the document's record and saves the document in place (the file
// keeps its name). Items under an earlier name are left in the keychain.
//
// How the Servers pane drives it:
//   auto* sheet = qobject_cast<EditServerWindowController*>(
//       ServersStoryboard::instantiateController(ServersStoryboard::kEditServerWindowController, window));
//   sheet->contentViewController()->setDocument(selectedDocument); // edited in place
//   connect(sheet, &QDialog::finished, pane, &...::editServerSheetDidEnd); // act on -1002 only
//   sheet->open();
// Save ends the sheet with kSaved (-1002) once the file is written; Cancel (or Escape) ends it
// with 0 and changes nothing. A name that is unusable as a file name or that another server
// carries, and a failed save, are shown in the sheet's error label and keep it open with the
// record, file and keychain as they were.
class EditServerWindowController : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSaved = -1002;
    static constexpr int kCancelled = 0;

    explicit EditServerWindowController(QWidget* parent = nullptr);

    // Called with the edited record after a successful save, when set.
    std::function<void(std::shared_ptr<Remote>)> saveNewDocument;
    // The document being edited; set by the content controller when it is shown.
    std::shared_ptr<ServerDocument> thisDocument;

    EditServerViewController* contentViewController() const { return m_content; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    void didTapSaveButton();
    void didTapCancelButton();

    void reject() override; // Escape and the window's close button cancel

private:
    EditServerViewController* m_content = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace kolvo
