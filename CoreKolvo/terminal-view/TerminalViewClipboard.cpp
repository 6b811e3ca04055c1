// The selection the view owns, copy and paste through the desktop's clipboard, and the Edit
// actions of the view's context menu with their enabled state.
#include "platform/Log.h"
#include "terminal-view/TerminalView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>

namespace kolvo {

SelectionService& TerminalView::selection()
{
    // The terminal object lives as long as the view, so one service serves it for good.
    if (!m_selection)
        m_selection = std::make_unique<SelectionService>(*m_terminal);
    return *m_selection;
}

void TerminalView::endSelection()
{
    if (m_selection && m_selection->active())
        m_selection->setActive(false);
}

void TerminalView::syncSelectionSpan()
{
    if (!m_selection)
        return;
    if (m_selection->active() && m_selection->hasSelectionRange())
        m_selectionSpan = SelectionSpan{m_selection->start(), m_selection->end()};
    else
        m_selectionSpan.reset();
}

void TerminalView::copy()
{
    // The current range's text, active or not; the action is enabled only while it is active.
    QGuiApplication::clipboard()->setText(QString::fromStdString(selection().selectedText()));
}

void TerminalView::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!m_terminal->bracketedPasteMode()) {
        // Through the overridable entry, as typed text.
        insertText(text);
        return;
    }
    sendBytes(pasteBytes(text, true));
}

void TerminalView::selectAll()
{
    selection().selectAll();
}

bool TerminalView::validateUserInterfaceItem(EditAction action, int tag) const
{
    if (action == EditAction::none || action == EditAction::other)
        log(QStringLiteral("Validating User Interface Item: %1 (tag %2)").arg(int(action)).arg(tag));
    return validateEditAction(action, tag, m_selection && m_selection->active());
}

void TerminalView::ensureEditActions()
{
    if (m_copyAction)
        return;
    const auto make = [this](const QString& name, const QString& text, const QString& keys, auto slot) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        // The keys are read by the key map itself; the menu only shows them.
        action->setShortcut(QKeySequence(keys));
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_copyAction = make(QStringLiteral("copyAction"), tr("Copy"), QStringLiteral("Ctrl+Shift+C"), &TerminalView::copy);
    m_pasteAction =
        make(QStringLiteral("pasteAction"), tr("Paste"), QStringLiteral("Ctrl+Shift+V"), &TerminalView::paste);
    m_selectAllAction = make(QStringLiteral("selectAllAction"), tr("Select All"), QString(), &TerminalView::selectAll);
}

void TerminalView::updateEditActions()
{
    ensureEditActions();
    m_copyAction->setEnabled(validateUserInterfaceItem(EditAction::copy));
    m_pasteAction->setEnabled(validateUserInterfaceItem(EditAction::paste));
    m_selectAllAction->setEnabled(validateUserInterfaceItem(EditAction::selectAll));
}

QAction* TerminalView::copyAction()
{
    updateEditActions();
    return m_copyAction;
}

QAction* TerminalView::pasteAction()
{
    updateEditActions();
    return m_pasteAction;
}

QAction* TerminalView::selectAllAction()
{
    updateEditActions();
    return m_selectAllAction;
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event)
{
    updateEditActions();
    QMenu menu(this);
    menu.addAction(m_copyAction);
    menu.addAction(m_pasteAction);
    menu.addSeparator();
    menu.addAction(m_selectAllAction);
    menu.exec(event->globalPos());
}

} // namespace kolvo
