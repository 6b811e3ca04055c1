/*
 * Holds the add sheet's current page, its busy bar and its error label. The constructor installs
 * the server form as the first page, and showPage() later replaces it. The first entry of the
 * child list and the page inside containerView have to change together, because serverForm() and
 * the sheet's Next button decide by that first entry which page is up.
 */
#include "setup/NewServerViewController.h"

#include "extensions/LayoutMode.h"
#include "setup/ServerFormViewController.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kolvo {

NewServerViewController::NewServerViewController(QWidget* parent) : SheetContentViewController(parent)
{
    setObjectName(QStringLiteral("NewServerViewController"));
    containerView = new QWidget(this);
    containerView->setObjectName(QStringLiteral("containerView"));
    containerView->setMinimumSize(460, 320);

    activityIndicator = new QProgressBar(this);
    activityIndicator->setObjectName(QStringLiteral("activityIndicator"));
    activityIndicator->setTextVisible(false);
    activityIndicator->setMaximumHeight(8);
    // A range of 0 to 1 is an ordinary idle bar; startSpinner() sets 0 to 0, which Qt draws as a
    // moving busy bar.
    activityIndicator->setRange(0, 1);
    // Keeps its place in the layout while hidden, so the sheet does not jump.
    QSizePolicy keep = activityIndicator->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    activityIndicator->setSizePolicy(keep);
    activityIndicator->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(containerView, 1);
    layout->addWidget(activityIndicator);
    layout->addWidget(errorLabel);

    auto* form = new ServerFormViewController(containerView);
    addChildViewController(form);
    addSubview(containerView, form, {LayoutMode::fill()});
    form->loadViewIfNeeded();
}

void NewServerViewController::showPage(ViewController* page)
{
    if (!page)
        return;
    const QList<ViewController*> children = childViewControllers();
    if (!children.isEmpty())
        removeChildViewController(0);
    // Prepended so that the page is first even if other children remain in the list.
    m_children.prepend(page);
    for (QWidget* view : containerView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The page may already be a child of containerView and must survive the clearing.
        if (view == page)
            continue;
        view->hide();
        // Detaching takes the old view out of containerView at once, while deleteLater() leaves
        // the object alive until control returns to the event loop. The loop runs over a list
        // already collected, so detaching does not disturb it.
        view->setParent(nullptr);
        view->deleteLater();
    }
    addSubview(containerView, page, {LayoutMode::fill()});
    // Qt does not show a widget by itself when it is added to a parent that is already visible.
    // This show also triggers the page's own loading and appearance calls.
    page->show();
}

ServerFormViewController* NewServerViewController::serverForm() const
{
    const QList<ViewController*> children = childViewControllers();
    return children.isEmpty() ? nullptr : qobject_cast<ServerFormViewController*>(children.first());
}

void NewServerViewController::startSpinner()
{
    activityIndicator->setRange(0, 0);
    activityIndicator->show();
}

void NewServerViewController::stopSpinner()
{
    activityIndicator->setRange(0, 1);
    activityIndicator->hide();
}

bool NewServerViewController::isSpinning() const
{
    // isVisibleTo() ignores whether the sheet itself is on screen, so a spinner started before the
    // sheet opens counts as spinning. The cast is needed because Qt takes a non-const pointer.
    return activityIndicator->isVisibleTo(const_cast<NewServerViewController*>(this)) &&
           activityIndicator->maximum() == 0;
}

} // namespace kolvo
