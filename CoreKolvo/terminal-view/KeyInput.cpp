/*
 * Translates a key press into a KeyAction: bytes for the host, text to insert, or something for
 * the view to do, such as copy, paste or scroll. fromEvent() reduces the Qt event to a key,
 * modifiers and printable text. translateKey() then settles bare modifiers, clipboard shortcuts
 * and Alt as Meta, in that order, and leaves the rest to plainKey(). Editing keys pass from there
 * through selectorForKey() to commandAction(), which picks the sequence that fits the terminal's
 * modes. No state is kept between calls; the modes arrive in KeyContext.
 */
#include "terminal-view/KeyInput.h"

#include "terminal/KeySequences.h"

#include <QKeyEvent>

#include <array>
#include <utility>

namespace kolvo {

namespace {

using term::KeySequences;

// Copies by explicit length, so a sequence containing a zero byte would stay whole.
QByteArray bytes(const KeySequences::Bytes& sequence)
{
    return QByteArray(reinterpret_cast<const char*>(sequence.data()), qsizetype(sequence.size()));
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// Delete, the page keys and F1 to F12 are absent because plainKey() handles them before it looks
// here.
constexpr std::array<std::pair<int, KeySelector>, 12> kSelectorKeys{{
    {Qt::Key_Return, KeySelector::insertNewline},
    {Qt::Key_Enter, KeySelector::insertNewline},
    {Qt::Key_Escape, KeySelector::cancelOperation},
    {Qt::Key_Backspace, KeySelector::deleteBackward},
    {Qt::Key_Up, KeySelector::moveUp},
    {Qt::Key_Down, KeySelector::moveDown},
    {Qt::Key_Left, KeySelector::moveLeft},
    {Qt::Key_Right, KeySelector::moveRight},
    {Qt::Key_Tab, KeySelector::insertTab},
    {Qt::Key_Backtab, KeySelector::insertBacktab},
    {Qt::Key_Home, KeySelector::moveToBeginningOfLine},
    {Qt::Key_End, KeySelector::moveToEndOfLine},
}};

// Decides what the page keys do on the normal screen. The Meta path needs alwaysSend, since a
// scroll action carries no bytes to put after the ESC.
enum class PageKeys { scrollOnNormalScreen, alwaysSend };

// The bytes or action of a key without the Alt and clipboard steps: the Control map, the
// function keys, the editing keys, then text.
KeyAction plainKey(const KeyInput& key, const KeyContext& context, PageKeys pages)
{
    // Control decides alone. A key outside the control map, such as an arrow, gives a send with no
    // bytes instead of falling through to its plain meaning.
    if (key.control())
        return KeyAction::sending(controlKeyBytes(key.key));
    // The offset from F1 is the table index: F1 reads entry 0, F5 entry 4 and F12 entry 11. The
    // range check keeps higher function keys out of the table.
    if (key.key >= Qt::Key_F1 && key.key <= Qt::Key_F12)
        return KeyAction::sending(bytes(KeySequences::functionKeys[size_t(key.key - Qt::Key_F1)]));
    switch (key.key) {
    case Qt::Key_Delete:
        return KeyAction::sending(bytes(KeySequences::deleteKey));
    case Qt::Key_PageUp:
        // Full-screen programs (the alternate screen) get the key: there is nothing to scroll.
        if (context.alternateScreen || pages == PageKeys::alwaysSend)
            return KeyAction::sending(bytes(KeySequences::pageUp));
        return KeyAction::of(KeyAction::Kind::scrollPageUp);
    case Qt::Key_PageDown:
        if (context.alternateScreen || pages == PageKeys::alwaysSend)
            return KeyAction::sending(bytes(KeySequences::pageDown));
        return KeyAction::of(KeyAction::Kind::scrollPageDown);
    default:
        break;
    }
    if (const auto selector = selectorForKey(key.key))
        return commandAction(*selector, context);
    if (!key.text.isEmpty())
        return KeyAction{KeyAction::Kind::insertText, {}, key.text, {}};
    // Neither a selector nor text: noop comes back as an unhandled action.
    return commandAction(KeySelector::noop, context);
}

} // namespace

// Works on whole code points, so a surrogate pair is judged as one character. It drops 0x00 to
// 0x1F, 0x7F to 0x9F and the private use range U+E000 to U+F8FF: "a", 0x03, "é" becomes "aé",
// because é is 0xE9.
QString KeyInput::printableText(const QString& text)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        const bool privateUse = c >= 0xE000 && c <= 0xF8FF;
        if (!control && !privateUse)
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

KeyInput KeyInput::fromEvent(const QKeyEvent& event)
{
    // The keypad flag only says where the key sits; the key code tells which key it is.
    return KeyInput{event.key(), event.modifiers() & ~Qt::KeypadModifier, printableText(event.text())};
}

// The enumerator's value is the index, so these names must stay in the order of KeySelector. A
// selector added in one place alone would shift the names or read past the end.
QString selectorName(KeySelector selector)
{
    static const std::array<const char*, 17> names{
        "insertNewline:",
        "cancelOperation:",
        "deleteBackward:",
        "moveUp:",
        "moveDown:",
        "moveLeft:",
        "moveRight:",
        "insertTab:",
        "insertBacktab:",
        "moveToBeginningOfLine:",
        "moveToEndOfLine:",
        "scrollPageUp:",
        "pageUp:",
        "scrollPageDown:",
        "pageDown:",
        "pageDownAndModifySelection:",
        "noop:",
    };
    return QString::fromLatin1(names[size_t(selector)]);
}

std::optional<KeySelector> selectorForKey(int key)
{
    for (const auto& [k, selector] : kSelectorKeys) {
        if (k == key)
            return selector;
    }
    return std::nullopt;
}

// An empty result means the key has no control byte. Ctrl+Space differs from that: it yields one
// byte whose value is zero.
QByteArray controlKeyBytes(int key)
{
    // Letters map to 1 through 26 by position: Ctrl+C is 0x43 - 0x41 + 1 = 3.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QByteArray(1, char(key - Qt::Key_A + 1));
    switch (key) {
    case Qt::Key_BracketLeft:
        return QByteArray(1, '\x1b');
    case Qt::Key_Backslash:
        return QByteArray(1, '\x1c');
    case Qt::Key_BracketRight:
        return QByteArray(1, '\x1d');
    case Qt::Key_AsciiCircum:
        return QByteArray(1, '\x1e');
    case Qt::Key_Underscore:
        return QByteArray(1, '\x1f');
    case Qt::Key_Space:
        return QByteArray(1, '\0');
    default:
        return {};
    }
}

// Application cursor mode selects between the two forms of the arrow, Home and End sequences, and
// decides whether the page selectors send bytes or scroll the view.
KeyAction commandAction(KeySelector selector, const KeyContext& context)
{
    const bool app = context.applicationCursor;
    const auto pick = [app](const KeySequences::Bytes& application, const KeySequences::Bytes& normal) {
        return KeyAction::sending(bytes(app ? application : normal));
    };
    KeyAction action;
    switch (selector) {
    case KeySelector::insertNewline:
        action = KeyAction::sending(bytes(KeySequences::enter));
        break;
    case KeySelector::cancelOperation:
        action = KeyAction::sending(bytes(KeySequences::escape));
        break;
    case KeySelector::deleteBackward:
        // The host's erase character varies, so the context chooses between 0x08 and 0x7F.
        action = KeyAction::sending(QByteArray(1, context.backspaceSendsControlH ? '\x08' : '\x7f'));
        break;
    case KeySelector::moveUp:
        action = pick(KeySequences::cursorUpApplication, KeySequences::cursorUpNormal);
        break;
    case KeySelector::moveDown:
        action = pick(KeySequences::cursorDownApplication, KeySequences::cursorDownNormal);
        break;
    case KeySelector::moveLeft:
        action = pick(KeySequences::cursorLeftApplication, KeySequences::cursorLeftNormal);
        break;
    case KeySelector::moveRight:
        action = pick(KeySequences::cursorRightApplication, KeySequences::cursorRightNormal);
        break;
    case KeySelector::insertTab:
        action = KeyAction::sending(bytes(KeySequences::tab));
        break;
    case KeySelector::insertBacktab:
        action = KeyAction::sending(bytes(KeySequences::backTab));
        break;
    case KeySelector::moveToBeginningOfLine:
        action = pick(KeySequences::homeApplication, KeySequences::homeNormal);
        break;
    case KeySelector::moveToEndOfLine:
        action = pick(KeySequences::endApplication, KeySequences::endNormal);
        break;
    // selectorForKey() does not yield the page selectors, so these cases serve callers that pass a
    // selector directly. They follow the cursor mode, whereas plainKey() decides by the alternate
    // screen.
    case KeySelector::scrollPageUp:
    case KeySelector::pageUp:
        action = app ? KeyAction::sending(bytes(KeySequences::pageUp)) : KeyAction::of(KeyAction::Kind::scrollPageUp);
        break;
    case KeySelector::scrollPageDown:
    case KeySelector::pageDown:
        action =
            app ? KeyAction::sending(bytes(KeySequences::pageDown)) : KeyAction::of(KeyAction::Kind::scrollPageDown);
        break;
    case KeySelector::pageDownAndModifySelection:
        // In application cursor mode this is a send with no bytes, not an unhandled action.
        action = app ? KeyAction::sending({}) : KeyAction::sending(bytes(KeySequences::pageDown));
        break;
    case KeySelector::noop:
        action = KeyAction::of(KeyAction::Kind::unhandled);
        break;
    }
    // Set once here for every case, so the result tells which command it came from, noop included.
    action.selector = selector;
    return action;
}

KeyAction translateKey(const KeyInput& key, const KeyContext& context)
{
    // Comes first so that pressing Ctrl by itself does not reach the control map and turn into an
    // empty send.
    if (isModifierKey(key.key))
        return KeyAction::of(KeyAction::Kind::modifierOnly);
    // Masks out other modifiers so they cannot upset the exact comparisons below. The shortcuts
    // must be tested before plainKey(), where Ctrl+Shift+C would become byte 3. With Alt held as
    // well, the comparison fails and the key is not a copy.
    const Qt::KeyboardModifiers mods = key.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key.key == Qt::Key_C)
        return KeyAction::of(KeyAction::Kind::copy);
    if ((mods == (Qt::ControlModifier | Qt::ShiftModifier) && key.key == Qt::Key_V) ||
        (mods == Qt::ShiftModifier && key.key == Qt::Key_Insert))
        return KeyAction::of(KeyAction::Kind::paste);

    if (key.alt() && context.optionAsMetaKey) {
        // Meta: ESC and the key's own bytes in one write, so the host never reads the ESC
        // alone as the Escape key. A key that sends nothing sends nothing with Alt either.
        KeyInput plain = key;
        // Only Alt is removed, so Control still applies: Alt+Ctrl+C gives ESC and then byte 3,
        // while Alt+X with the text "x" gives ESC and "x".
        plain.modifiers &= ~Qt::AltModifier;
        const KeyAction inner = plainKey(plain, context, PageKeys::alwaysSend);
        QByteArray out;
        // Send and insertText are the kinds that carry something for the host; any other kind
        // leaves out empty.
        if (inner.kind == KeyAction::Kind::send)
            out = inner.bytes;
        else if (inner.kind == KeyAction::Kind::insertText)
            out = inner.text.toUtf8();
        if (!out.isEmpty())
            out.prepend('\x1b');
        return KeyAction::sending(out);
    }
    // With optionAsMetaKey off, Alt gets no treatment of its own here, so a character composed
    // with it arrives as ordinary text.
    return plainKey(key, context, PageKeys::scrollOnNormalScreen);
}

} // namespace kolvo
