/*
 * Defines the byte strings for keys as constants filled during static initialisation, so a static
 * initialiser in another source file cannot rely on them being ready. Cursor, Home and End come in
 * pairs that differ only in the second byte: ESC O in the application form, ESC [ in the normal
 * one. The function-key array counts from zero, so F5 is element 4 and puts 15 between ESC [ and
 * ~, while F1 to F4 use ESC O and a letter.
 */
#include "terminal/KeySequences.h"

namespace kolvo::term {

namespace {
constexpr uint8_t kEsc = 0x1b;
} // namespace

// A carriage return alone, with no line feed after it.
const KeySequences::Bytes KeySequences::enter{0x0d};
const KeySequences::Bytes KeySequences::escape{kEsc};
const KeySequences::Bytes KeySequences::deleteKey{kEsc, '[', '3', '~'};
const KeySequences::Bytes KeySequences::cursorUpApplication{kEsc, 'O', 'A'};
const KeySequences::Bytes KeySequences::cursorUpNormal{kEsc, '[', 'A'};
const KeySequences::Bytes KeySequences::cursorDownApplication{kEsc, 'O', 'B'};
const KeySequences::Bytes KeySequences::cursorDownNormal{kEsc, '[', 'B'};
// Left ends in D and right in C, so the final letters do not follow the order of the definitions.
const KeySequences::Bytes KeySequences::cursorLeftApplication{kEsc, 'O', 'D'};
const KeySequences::Bytes KeySequences::cursorLeftNormal{kEsc, '[', 'D'};
const KeySequences::Bytes KeySequences::cursorRightApplication{kEsc, 'O', 'C'};
const KeySequences::Bytes KeySequences::cursorRightNormal{kEsc, '[', 'C'};
const KeySequences::Bytes KeySequences::homeApplication{kEsc, 'O', 'H'};
const KeySequences::Bytes KeySequences::homeNormal{kEsc, '[', 'H'};
const KeySequences::Bytes KeySequences::endApplication{kEsc, 'O', 'F'};
const KeySequences::Bytes KeySequences::endNormal{kEsc, '[', 'F'};
const KeySequences::Bytes KeySequences::tab{0x09};
const KeySequences::Bytes KeySequences::backTab{kEsc, '[', 'Z'};
const KeySequences::Bytes KeySequences::pageUp{kEsc, '[', '5', '~'};
const KeySequences::Bytes KeySequences::pageDown{kEsc, '[', '6', '~'};
// F5 onwards skip 16 and 22, as the VT220 function-key codes do.
const std::array<KeySequences::Bytes, 12> KeySequences::functionKeys{{
    {kEsc, 'O', 'P'},
    {kEsc, 'O', 'Q'},
    {kEsc, 'O', 'R'},
    {kEsc, 'O', 'S'},
    {kEsc, '[', '1', '5', '~'},
    {kEsc, '[', '1', '7', '~'},
    {kEsc, '[', '1', '8', '~'},
    {kEsc, '[', '1', '9', '~'},
    {kEsc, '[', '2', '0', '~'},
    {kEsc, '[', '2', '1', '~'},
    {kEsc, '[', '2', '3', '~'},
    {kEsc, '[', '2', '4', '~'},
}};

} // namespace kolvo::term
