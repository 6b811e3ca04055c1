// What a key press means to a terminal view: the bytes it sends, the text it commits, or the
// local action it takes. Pure functions over a small record of the key event, so the whole key
// map can be checked without a window.
#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;

namespace kolvo {

// The parts of a key event the terminal reads. Control bytes come from the key code and the
// modifiers, never from the text: xcb gives Ctrl+C the text "\x03", other platforms give "c".
struct KeyInput {
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    // What the key types, with control characters and private-use characters dropped: empty
    // for keys without text of their own (function keys, arrows, Return, Backspace ...).
    QString text;

    static KeyInput fromEvent(const QKeyEvent& event);
    static QString printableText(const QString& text);

    bool shift() const { return modifiers.testFlag(Qt::ShiftModifier); }
    bool control() const { return modifiers.testFlag(Qt::ControlModifier); }
    bool alt() const { return modifiers.testFlag(Qt::AltModifier); }
};

// The editing commands a key can stand for (the key-binding step's answers).
enum class KeySelector {
    insertNewline,
    cancelOperation,
    deleteBackward,
    moveUp,
    moveDown,
    moveLeft,
    moveRight,
    insertTab,
    insertBacktab,
    moveToBeginningOfLine,
    moveToEndOfLine,
    scrollPageUp,
    pageUp,
    scrollPageDown,
    pageDown,
    pageDownAndModifySelection,
    noop, // a key bound to nothing
};

// The selector's name as the key bindings spell it ("insertNewline:").
QString selectorName(KeySelector selector);

// What the terminal and the view's settings make of a key at the moment it is pressed.
struct KeyContext {
    bool applicationCursor = false; // DECCKM
    bool alternateScreen = false;   // the view cannot scroll there
    bool optionAsMetaKey = true;
    bool backspaceSendsControlH = false;
};

struct KeyAction {
    enum class Kind {
        modifierOnly, // a modifier alone: nothing is sent and the selection stays
        copy,         // Ctrl+Shift+C
        paste,        // Ctrl+Shift+V, Shift+Insert
        send,         // bytes for the host (possibly none: the viewport still returns)
        insertText,   // committed text
        scrollPageUp, // the viewport moves; nothing is sent
        scrollPageDown,
        unhandled, // a command nothing is bound to; logged
    };
    Kind kind = Kind::send;
    QByteArray bytes;
    QString text;
    KeySelector selector = KeySelector::noop;

    // Every key press but the modifiers alone and the clipboard keys ends the selection.
    bool endsSelection() const { return kind != Kind::modifierOnly && kind != Kind::copy && kind != Kind::paste; }

    static KeyAction sending(QByteArray bytes) { return KeyAction{Kind::send, std::move(bytes), {}, {}}; }
    static KeyAction of(Kind kind) { return KeyAction{kind, {}, {}, {}}; }
};

// The whole key map, in the order a key is examined: modifiers alone, the clipboard keys, Alt
// (ESC and the key's own bytes, one write), Control (one control byte), the function keys
// (F1-F12, forward delete, the page keys), the editing keys, then text.
KeyAction translateKey(const KeyInput& key, const KeyContext& context);

// The command step: what a selector does in the current cursor-key mode.
KeyAction commandAction(KeySelector selector, const KeyContext& context);

// The editing command a key stands for, or nothing: Return, Enter, Escape, Backspace, the
// arrows, Tab, Backtab, Home and End. No key yields the page selectors: the page keys take the
// function-key step.
std::optional<KeySelector> selectorForKey(int key);

// The Control map: the letters, [ \ ] ^ _ and space give one control byte; every other key
// (digits, @, ?, arrows, function keys ...) gives none.
QByteArray controlKeyBytes(int key);

} // namespace kolvo
