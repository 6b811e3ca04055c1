#include "setup/SheetContentViewController.h"

#include <QLabel>
#include <QLayout>

namespace kolvo {

SheetContentViewController::SheetContentViewController(QWidget* parent) : ViewController(parent)
{
    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    // Plain text, so markup characters in a message show as they are.
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));
    errorLabel->hide();
}

QList<ViewController*> SheetContentViewController::childViewControllers() const
{
    QList<ViewController*> children;
    for (const QPointer<ViewController>& child : m_children)
        if (child)
            children << child.data();
    return children;
}

void SheetContentViewController::addChildViewController(ViewController* child)
{
    if (child && !m_children.contains(child))
        m_children << child;
}

// The index counts live pages, not entries of m_children: with {gone, A, B}, index 0 removes A. An
// index out of range is ignored, and the page itself is not deleted.
void SheetContentViewController::removeChildViewController(int index)
{
    const QList<ViewController*> children = childViewControllers();
    if (index >= 0 && index < children.size())
        m_children.removeAll(children[index]);
}

void SheetContentViewController::showError(const QString& text)
{
    errorLabel->setText(text);
    errorLabel->show();
    // A failure's reason can take more lines than the sheet has room for. A window's layout
    // does not grow the window for text whose height depends on its width; left alone, it
    // squeezes the label over the page. The sheet grows instead.
    QWidget* sheet = window();
    if (sheet == this || !sheet->layout())
        return;
    sheet->layout()->activate();
    const int needed = sheet->layout()->totalHeightForWidth(sheet->width());
    if (needed > sheet->height())
        sheet->resize(sheet->width(), needed);
}

void SheetContentViewController::hideError()
{
    errorLabel->clear();
    errorLabel->hide();
}

} // namespace kolvo
