// The key map as data: key code, modifiers, text and the terminal's state in, bytes or local
// action out.
#include "terminal-view/KeyInput.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kolvo;
using Kind = KeyAction::Kind;

namespace {

// Checks the path from a key press to its action in three ways. The key map rows go through
// KeyInput::printableText and translateKey, named commands go straight to commandAction, and real
// key events enter by KeyInput::fromEvent. The terminal's state comes from small builders that
// change at most one flag of a default KeyContext, so a row that differs from its neighbour shows
// what that flag does. Expected and actual bytes are both passed through visible before they are
// compared, so a failure prints readable text. No row depends on one before it.
constexpr auto None = Qt::NoModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Shift = Qt::ShiftModifier;

// Rows fill this by position, so a new field belongs at the end, with a default, or every row has
// to change.
struct KeyCase {
    std::string name;
    int key;
    Qt::KeyboardModifiers mods;
    // The raw text of the event, control characters included: the test filters it with
    // printableText before translateKey sees it.
    QString text;
    KeyContext context;
    Kind kind;
    QByteArray bytes; // for send; the text's UTF-8 for insertText
};

// The default context must have optionAsMetaKey on: the Alt rows use it and expect a leading ESC,
// and only noMeta() turns the flag off.
KeyContext normal()
{
    return {};
}
// Turns cursor keys from ESC [ to ESC O in translateKey, but leaves Page Up scrolling there. In
// commandAction the same flag makes paging commands send bytes instead.
KeyContext application()
{
    KeyContext c;
    c.applicationCursor = true;
    return c;
}
// Leaves applicationCursor off, so the paging rows show that the alternate screen alone turns
// scrolling into sent bytes.
KeyContext alternate()
{
    KeyContext c;
    c.alternateScreen = true;
    return c;
}
// Backspace sends 7F by default and 08 with this flag.
KeyContext controlH()
{
    KeyContext c;
    c.backspaceSendsControlH = true;
    return c;
}
// With the flag off Alt adds no ESC, and Alt+x becomes plain text to insert.
KeyContext noMeta()
{
    KeyContext c;
    c.optionAsMetaKey = false;
    return c;
}

// Keeps printable ASCII and writes any other byte as two hex digits in angle brackets: ESC [ A
// becomes "<1B>[A", and a NUL becomes "<00>" instead of vanishing from the message.
std::string visible(const QByteArray& bytes)
{
    std::string out;
    for (const char ch : bytes) {
        // The cast gives the byte its value from 0 to 255 whether or not plain char is signed:
        // 0xC3 is 195, fails the upper bound and prints as <C3>.
        const auto b = static_cast<unsigned char>(ch);
        // The upper bound leaves out 7F, so the DEL that Backspace sends shows up as <7F>.
        if (b >= 0x20 && b < 0x7F)
            out += ch;
        else
            out += "<" + QByteArray(1, ch).toHex().toUpper().toStdString() + ">";
    }
    return out;
}

} // namespace

// Control is looked at before the special keys, so Ctrl+Up and Ctrl+F1 send nothing rather than
// their sequences. The expected Control bytes are the key's ASCII code less 0x40: C is 0x43 and
// gives 03, underscore is 0x5F and gives 1F. Space gives NUL, while @, at 0x40, sends nothing. Alt
// then puts ESC before whatever the key sends, so Alt+Left is ESC ESC [ D, and adds no ESC when
// there is nothing to send.
TEST(KeyInput, KeyMap)
{
    // A byte string made from a literal ends at its first NUL, so the Ctrl+space row builds its
    // single zero byte by length. A hex escape takes in every hex digit after it, so a row for ESC
    // followed by A to F or a digit needs the literal split in two. Kind::send with empty bytes is
    // a different result from Kind::unhandled, and the rows keep the two apart.
    const std::vector<KeyCase> cases = {
        {"Return", Qt::Key_Return, None, "\r", normal(), Kind::send, "\r"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", normal(), Kind::send, "\r"},
        {"Escape", Qt::Key_Escape, None, "\x1b", normal(), Kind::send, "\x1b"},
        {"Backspace", Qt::Key_Backspace, None, "\b", normal(), Kind::send, "\x7f"},
        {"Backspace sending ^H", Qt::Key_Backspace, None, "\b", controlH(), Kind::send, "\x08"},
        {"Up", Qt::Key_Up, None, "", normal(), Kind::send, "\x1b[A"},
        {"Up, application", Qt::Key_Up, None, "", application(), Kind::send, "\x1bOA"},
        {"Down", Qt::Key_Down, None, "", normal(), Kind::send, "\x1b[B"},
        {"Down, application", Qt::Key_Down, None, "", application(), Kind::send, "\x1bOB"},
        {"Right", Qt::Key_Right, None, "", normal(), Kind::send, "\x1b[C"},
        {"Right, application", Qt::Key_Right, None, "", application(), Kind::send, "\x1bOC"},
        {"Left", Qt::Key_Left, None, "", normal(), Kind::send, "\x1b[D"},
        {"Left, application", Qt::Key_Left, None, "", application(), Kind::send, "\x1bOD"},
        {"Home", Qt::Key_Home, None, "", normal(), Kind::send, "\x1b[H"},
        {"Home, application", Qt::Key_Home, None, "", application(), Kind::send, "\x1bOH"},
        {"End", Qt::Key_End, None, "", normal(), Kind::send, "\x1b[F"},
        {"End, application", Qt::Key_End, None, "", application(), Kind::send, "\x1bOF"},
        {"Tab", Qt::Key_Tab, None, "\t", normal(), Kind::send, "\t"},
        {"Backtab", Qt::Key_Backtab, Shift, "", normal(), Kind::send, "\x1b[Z"},
        {"F1", Qt::Key_F1, None, "", normal(), Kind::send, "\x1bOP"},
        {"F2", Qt::Key_F2, None, "", normal(), Kind::send, "\x1bOQ"},
        {"F3", Qt::Key_F3, None, "", normal(), Kind::send, "\x1bOR"},
        {"F4", Qt::Key_F4, None, "", normal(), Kind::send, "\x1bOS"},
        {"F5", Qt::Key_F5, None, "", normal(), Kind::send, "\x1b[15~"},
        {"F6 skips 16", Qt::Key_F6, None, "", normal(), Kind::send, "\x1b[17~"},
        {"F7", Qt::Key_F7, None, "", normal(), Kind::send, "\x1b[18~"},
        {"F8", Qt::Key_F8, None, "", normal(), Kind::send, "\x1b[19~"},
        {"F9", Qt::Key_F9, None, "", normal(), Kind::send, "\x1b[20~"},
        {"F10", Qt::Key_F10, None, "", normal(), Kind::send, "\x1b[21~"},
        {"F11 skips 22", Qt::Key_F11, None, "", normal(), Kind::send, "\x1b[23~"},
        {"F12", Qt::Key_F12, None, "", normal(), Kind::send, "\x1b[24~"},
        {"Shift+F5", Qt::Key_F5, Shift, "", normal(), Kind::send, "\x1b[15~"},
        {"forward delete", Qt::Key_Delete, None, "\x7f", normal(), Kind::send, "\x1b[3~"},
        {"Page Up scrolls", Qt::Key_PageUp, None, "", normal(), Kind::scrollPageUp, ""},
        {"Page Down scrolls", Qt::Key_PageDown, None, "", normal(), Kind::scrollPageDown, ""},
        {"Page Up, application cursor, scrolls", Qt::Key_PageUp, None, "", application(), Kind::scrollPageUp, ""},
        {"Page Up on the alternate screen", Qt::Key_PageUp, None, "", alternate(), Kind::send, "\x1b[5~"},
        {"Page Down on the alternate screen", Qt::Key_PageDown, None, "", alternate(), Kind::send, "\x1b[6~"},
        // The Control map, from the key code whatever the text (xcb: "\x03", offscreen: "c").
        {"Ctrl+C (xcb text)", Qt::Key_C, Ctrl, "\x03", normal(), Kind::send, "\x03"},
        {"Ctrl+C (plain text)", Qt::Key_C, Ctrl, "c", normal(), Kind::send, "\x03"},
        {"Ctrl+Shift+A", Qt::Key_A, Ctrl | Shift, "\x01", normal(), Kind::send, "\x01"},
        {"Ctrl+Z", Qt::Key_Z, Ctrl, "z", normal(), Kind::send, "\x1a"},
        {"Ctrl+[", Qt::Key_BracketLeft, Ctrl, "[", normal(), Kind::send, "\x1b"},
        {"Ctrl+\\", Qt::Key_Backslash, Ctrl, "\\", normal(), Kind::send, "\x1c"},
        {"Ctrl+]", Qt::Key_BracketRight, Ctrl, "]", normal(), Kind::send, "\x1d"},
        {"Ctrl+^", Qt::Key_AsciiCircum, Ctrl | Shift, "^", normal(), Kind::send, "\x1e"},
        {"Ctrl+_", Qt::Key_Underscore, Ctrl | Shift, "_", normal(), Kind::send, "\x1f"},
        {"Ctrl+space", Qt::Key_Space, Ctrl, " ", normal(), Kind::send, QByteArray(1, '\0')},
        {"Ctrl+2 sends nothing", Qt::Key_2, Ctrl, "2", normal(), Kind::send, ""},
        {"Ctrl+@ sends nothing", Qt::Key_At, Ctrl | Shift, "@", normal(), Kind::send, ""},
        {"Ctrl+? sends nothing", Qt::Key_Question, Ctrl | Shift, "?", normal(), Kind::send, ""},
        {"Ctrl+Up sends nothing", Qt::Key_Up, Ctrl, "", normal(), Kind::send, ""},
        {"Ctrl+F1 goes through the Control map", Qt::Key_F1, Ctrl, "", normal(), Kind::send, ""},
        // Alt: ESC and the key's own bytes, in one write.
        {"Alt+x", Qt::Key_X, Alt, "x", normal(), Kind::send, "\x1bx"},
        {"Alt+Shift+x", Qt::Key_X, Alt | Shift, "X", normal(), Kind::send, "\x1bX"},
        {"Alt+Page Up", Qt::Key_PageUp, Alt, "", normal(), Kind::send, "\x1b\x1b[5~"},
        {"Alt+Page Down", Qt::Key_PageDown, Alt, "", normal(), Kind::send, "\x1b\x1b[6~"},
        {"Alt+Left", Qt::Key_Left, Alt, "", normal(), Kind::send, "\x1b\x1b[D"},
        {"Alt+Up, application", Qt::Key_Up, Alt, "", application(), Kind::send, "\x1b\x1bOA"},
        {"Alt+F5", Qt::Key_F5, Alt, "", normal(), Kind::send, "\x1b\x1b[15~"},
        {"Alt+Return", Qt::Key_Return, Alt, "\r", normal(), Kind::send, "\x1b\r"},
        {"Alt+Backspace", Qt::Key_Backspace, Alt, "\b", normal(), Kind::send, "\x1b\x7f"},
        {"Alt+Ctrl+x", Qt::Key_X, Alt | Ctrl, "\x18", normal(), Kind::send, "\x1b\x18"},
        {"Alt+é", Qt::Key_Eacute, Alt, "é", normal(), Kind::send, "\x1b\xc3\xa9"},
        {"Alt+Ctrl+2 is no lone ESC", Qt::Key_2, Alt | Ctrl, "2", normal(), Kind::send, ""},
        {"Alt+F13 is no lone ESC", Qt::Key_F13, Alt, "", normal(), Kind::send, ""},
        {"Alt+x without meta types x", Qt::Key_X, Alt, "x", noMeta(), Kind::insertText, "x"},
        // Text.
        {"a", Qt::Key_A, None, "a", normal(), Kind::insertText, "a"},
        {"Shift+a", Qt::Key_A, Shift, "A", normal(), Kind::insertText, "A"},
        {"UTF-8 text", Qt::Key_Eacute, None, "é", normal(), Kind::insertText, "\xc3\xa9"},
        {"a composed pair", 0, None, "\xf0\x9f\x98\x80", normal(), Kind::insertText, "\xf0\x9f\x98\x80"},
        {"space", Qt::Key_Space, None, " ", normal(), Kind::insertText, " "},
        // Keys nothing is bound to, modifiers alone, the clipboard keys.
        {"F13", Qt::Key_F13, None, "", normal(), Kind::unhandled, ""},
        {"Insert", Qt::Key_Insert, None, "", normal(), Kind::unhandled, ""},
        {"Shift alone", Qt::Key_Shift, Shift, "", normal(), Kind::modifierOnly, ""},
        {"Control alone", Qt::Key_Control, Ctrl, "", normal(), Kind::modifierOnly, ""},
        {"Alt alone", Qt::Key_Alt, Alt, "", normal(), Kind::modifierOnly, ""},
        {"Super alone", Qt::Key_Super_L, Qt::MetaModifier, "", normal(), Kind::modifierOnly, ""},
        {"Ctrl+Shift+C copies", Qt::Key_C, Ctrl | Shift, "\x03", normal(), Kind::copy, ""},
        {"Ctrl+Shift+V pastes", Qt::Key_V, Ctrl | Shift, "\x16", normal(), Kind::paste, ""},
        {"Shift+Insert pastes", Qt::Key_Insert, Shift, "", normal(), Kind::paste, ""},
        {"Ctrl+V is ^V", Qt::Key_V, Ctrl, "\x16", normal(), Kind::send, "\x16"},
    };
    for (const KeyCase& c : cases) {
        // Names the row in each failure below; the EXPECT checks let the remaining rows run.
        SCOPED_TRACE(c.name);
        const KeyAction action = translateKey(KeyInput{c.key, c.mods, KeyInput::printableText(c.text)}, c.context);
        // The casts give the test library plain numbers to compare and print.
        EXPECT_EQ(int(action.kind), int(c.kind));
        // Text to insert travels in action.text as a QString, and bytes to send in action.bytes.
        // For scrolling, copying and the other local actions this also checks that the bytes stay
        // empty.
        if (c.kind == Kind::insertText)
            EXPECT_EQ(visible(action.text.toUtf8()), visible(c.bytes));
        else
            EXPECT_EQ(visible(action.bytes), visible(c.bytes));
        // Even a key that sends nothing or is unhandled ends the selection. Modifiers alone must
        // not, or pressing Ctrl and Shift on the way to Ctrl+Shift+C would drop the text about to
        // be copied.
        EXPECT_EQ(action.endsSelection(),
                  c.kind != Kind::modifierOnly && c.kind != Kind::copy && c.kind != Kind::paste);
    }
}

// Runs each command under two contexts that differ only in applicationCursor. Paging commands
// scroll in the first and send in the second; pageDownAndModifySelection goes the other way,
// sending ESC [ 6 ~ first and then nothing.
TEST(KeyInput, SelectorsInBothCursorModes)
{
    // One command with its expected kind and bytes in normal mode, then in application mode.
    struct Case {
        KeySelector selector;
        Kind normalKind;
        QByteArray normalBytes;
        Kind appKind;
        QByteArray appBytes;
    };
    // The scrollPage and page variants must agree in both modes. insertNewline and noop are here
    // to show that the mode leaves them alone.
    const std::vector<Case> cases = {
        {KeySelector::scrollPageUp, Kind::scrollPageUp, "", Kind::send, "\x1b[5~"},
        {KeySelector::pageUp, Kind::scrollPageUp, "", Kind::send, "\x1b[5~"},
        {KeySelector::scrollPageDown, Kind::scrollPageDown, "", Kind::send, "\x1b[6~"},
        {KeySelector::pageDown, Kind::scrollPageDown, "", Kind::send, "\x1b[6~"},
        {KeySelector::pageDownAndModifySelection, Kind::send, "\x1b[6~", Kind::send, ""},
        {KeySelector::insertNewline, Kind::send, "\r", Kind::send, "\r"},
        {KeySelector::noop, Kind::unhandled, "", Kind::unhandled, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(selectorName(c.selector).toStdString());
        const KeyAction n = commandAction(c.selector, normal());
        const KeyAction a = commandAction(c.selector, application());
        EXPECT_EQ(int(n.kind), int(c.normalKind));
        EXPECT_EQ(visible(n.bytes), visible(c.normalBytes));
        EXPECT_EQ(int(a.kind), int(c.appKind));
        EXPECT_EQ(visible(a.bytes), visible(c.appBytes));
    }
    // The name carries a trailing colon that the enumerator lacks.
    EXPECT_EQ(selectorName(KeySelector::pageDownAndModifySelection), "pageDownAndModifySelection:");
}

// Covers the step the key map skips, since its rows build KeyInput by hand: reading a QKeyEvent.
TEST(KeyInput, RecordFromEventDropsControlAndPrivateUseText)
{
    const QKeyEvent xcbCtrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "\x03");
    const QKeyEvent plainCtrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    // Pointers let one loop use both events without copying them. Both must give byte 03, because
    // the result comes from the key code.
    for (const QKeyEvent* e : {&xcbCtrlC, &plainCtrlC}) {
        const KeyAction action = translateKey(KeyInput::fromEvent(*e), {});
        EXPECT_EQ(visible(action.bytes), "<03>");
    }
    // The keypad flag is dropped while the record is made, so an arrow that carries it counts as a
    // key without modifiers.
    const QKeyEvent keypad(QEvent::KeyPress, Qt::Key_Up, Qt::KeypadModifier, QString());
    EXPECT_EQ(KeyInput::fromEvent(keypad).modifiers, Qt::NoModifier);
    // Of the five characters only a and b remain. 7F is DEL, the bytes C2 85 decode to the single
    // control character U+0085, and U+F704 lies in the private use area.
    EXPECT_EQ(KeyInput::printableText(QString::fromUtf8("a\x7f\xc2\x85") + QChar(0xF704) + "b"), "ab");
}
