// Keys and input methods: key presses through the key map into bytes for the host, committed
// text, and the caret rectangle input-method windows open at.
#include "platform/Log.h"
#include "terminal-view/TerminalView.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QVariant>

namespace kolvo {

KeyContext TerminalView::keyContext() const
{
    KeyContext context;
    context.applicationCursor = m_terminal->applicationCursor();
    context.alternateScreen = m_terminal->buffers().isAlternateActive();
    context.optionAsMetaKey = optionAsMetaKey;
    context.backspaceSendsControlH = backspaceSendsControlH;
    return context;
}

bool TerminalView::focusNextPrevChild(bool)
{
    // Tab and Backtab belong to the program in the terminal, not to focus changes.
    return false;
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    const KeyInput key = KeyInput::fromEvent(*event);
    const KeyAction action = translateKey(key, keyContext());
    if (action.kind == KeyAction::Kind::modifierOnly) {
        flagsChanged(event->modifiers());
        return;
    }
    if (action.endsSelection())
        endSelection();
    performKeyAction(action);
}

void TerminalView::keyReleaseEvent(QKeyEvent* event)
{
    // The release of a modifier is the other half of the modifier change (Qt gives a modifier
    // key's own events the modifiers as they are after it).
    if (translateKey(KeyInput::fromEvent(*event), {}).kind == KeyAction::Kind::modifierOnly)
        flagsChanged(event->modifiers());
    QWidget::keyReleaseEvent(event);
}

void TerminalView::performKeyAction(const KeyAction& action)
{
    switch (action.kind) {
    case KeyAction::Kind::modifierOnly:
        break;
    case KeyAction::Kind::copy:
        // As the menu's copy: only while a selection is shown, so the key never puts an empty
        // or no longer shown range on the clipboard.
        if (validateUserInterfaceItem(EditAction::copy))
            copy();
        break;
    case KeyAction::Kind::paste:
        paste();
        break;
    case KeyAction::Kind::send:
        sendBytes(action.bytes);
        break;
    case KeyAction::Kind::insertText:
        insertText(action.text);
        break;
    case KeyAction::Kind::scrollPageUp:
        pageUp();
        break;
    case KeyAction::Kind::scrollPageDown:
        scrollDown(m_terminal->rows);
        break;
    case KeyAction::Kind::unhandled:
        log("Unhandle selector " + selectorName(action.selector));
        break;
    }
}

void TerminalView::sendBytes(const QByteArray& bytes)
{
    send(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

void TerminalView::doCommand(KeySelector selector)
{
    performKeyAction(commandAction(selector, keyContext()));
}

void TerminalView::insertText(const QString& text)
{
    send(text);
}

void TerminalView::sendCursorUp()
{
    doCommand(KeySelector::moveUp);
}

void TerminalView::sendCursorDown()
{
    doCommand(KeySelector::moveDown);
}

void TerminalView::sendCursorLeft()
{
    doCommand(KeySelector::moveLeft);
}

void TerminalView::sendCursorRight()
{
    doCommand(KeySelector::moveRight);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    // Composed text is not shown; only what the input method commits reaches the host.
    if (!event->commitString().isEmpty())
        insertText(event->commitString());
    event->accept();
}

QRect TerminalView::firstRect() const
{
    return m_caretView ? m_caretView->geometry() : QRect();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return firstRect();
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

std::optional<std::pair<qsizetype, qsizetype>> TerminalView::selectedRange() const
{
    if (!m_selection || !m_selection->active())
        return std::nullopt;
    const qsizetype cols = m_terminal->buffer().cols;
    const auto index = [cols](term::Position p) { return qsizetype(p.row) * cols + p.col; };
    const qsizetype a = index(m_selection->start());
    const qsizetype b = index(m_selection->end());
    if (a == b)
        return std::nullopt;
    return std::pair{std::min(a, b), std::abs(a - b)};
}

} // namespace kolvo
