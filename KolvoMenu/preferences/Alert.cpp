/*
 * Shows a message box on a window without waiting for the answer: beginSheet returns at once, and
 * the chosen button reaches the caller later through the completion callback.
 */
#include "preferences/Alert.h"

#include <QLabel>
#include <QPushButton>

namespace kolvo {

QMessageBox* Alert::beginSheet(QWidget* window, QMessageBox::Icon icon, const QString& message,
                               const QString& informativeText, const QStringList& buttons,
                               std::function<void(int)> completion)
{
    // Without a window nothing is shown and completion is never called.
    if (!window)
        return nullptr;
    auto* box = new QMessageBox(icon, QStringLiteral("Kolvo"), message, QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("alert"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Names and addresses in these texts come from the user's settings and server files.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informativeText);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QList<QPushButton*> made;
    for (const QString& title : buttons)
        made << box->addButton(title, made.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!made.isEmpty())
        box->setDefaultButton(made.first());
    // With OK and Cancel, a click on Cancel has index 1 and answers 1001; a close without one of
    // these buttons has index -1 and answers 1001 too. The answer follows the order of the titles,
    // wherever the style places the buttons.
    QObject::connect(box, &QMessageBox::finished, box, [box, made, completion] {
        const int index = int(made.indexOf(qobject_cast<QPushButton*>(box->clickedButton())));
        // Escape answers as the last button does (Cancel).
        const int response = kFirstButton + (index < 0 ? int(made.size()) - 1 : index);
        if (completion)
            completion(response);
    });
    box->open();
    // The pointer is good only until the box closes and deletes itself.
    return box;
}

} // namespace kolvo
