#pragma once

#include "platform/ViewController.h"

#include <QList>
#include <QPointer>

class QLabel;

namespace kolvo {

// What the add and edit sheets' contents share: their page controllers (the one shown first)
// and the error label under the page, which wraps and grows the sheet to fit. Main thread only.
class SheetContentViewController : public ViewController {
    Q_OBJECT
public:
    explicit SheetContentViewController(QWidget* parent = nullptr);

    QLabel* errorLabel = nullptr; // "errorLabel"; hidden while there is no error

    QList<ViewController*> childViewControllers() const;
    void addChildViewController(ViewController* child);
    void removeChildViewController(int index);

    void showError(const QString& text);
    void hideError();

protected:
    QList<QPointer<ViewController>> m_children;
};

} // namespace kolvo
