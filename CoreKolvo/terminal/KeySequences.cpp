#include "terminal/KeySequences.h"

namespace kolvo::term {

namespace {
constexpr uint8_t ESC = 0x1b;
} // namespace

const KeySequences::Bytes KeySequences::enter{0x0d};
const KeySequences::Bytes KeySequences::escape{ESC};
const KeySequences::Bytes KeySequences::deleteKey{ESC, '[', '3', '~'};
const KeySequences::Bytes KeySequences::cursorUpApplication{ESC, 'O', 'A'};
const KeySequences::Bytes KeySequences::cursorUpNormal{ESC, '[', 'A'};
const KeySequences::Bytes KeySequences::cursorDownApplication{ESC, 'O', 'B'};
const KeySequences::Bytes KeySequences::cursorDownNormal{ESC, '[', 'B'};
const KeySequences::Bytes KeySequences::cursorLeftApplication{ESC, 'O', 'D'};
const KeySequences::Bytes KeySequences::cursorLeftNormal{ESC, '[', 'D'};
const KeySequences::Bytes KeySequences::cursorRightApplication{ESC, 'O', 'C'};
const KeySequences::Bytes KeySequences::cursorRightNormal{ESC, '[', 'C'};
const KeySequences::Bytes KeySequences::homeApplication{ESC, 'O', 'H'};
const KeySequences::Bytes KeySequences::homeNormal{ESC, '[', 'H'};
const KeySequences::Bytes KeySequences::endApplication{ESC, 'O', 'F'};
const KeySequences::Bytes KeySequences::endNormal{ESC, '[', 'F'};
const KeySequences::Bytes KeySequences::tab{0x09};
const KeySequences::Bytes KeySequences::backTab{ESC, '[', 'Z'};
const KeySequences::Bytes KeySequences::pageUp{ESC, '[', '5', '~'};
const KeySequences::Bytes KeySequences::pageDown{ESC, '[', '6', '~'};
// F5 onwards skip 16 and 22, as the VT220 function-key codes do.
const std::array<KeySequences::Bytes, 12> KeySequences::functionKeys{{
    {ESC, 'O', 'P'},
    {ESC, 'O', 'Q'},
    {ESC, 'O', 'R'},
    {ESC, 'O', 'S'},
    {ESC, '[', '1', '5', '~'},
    {ESC, '[', '1', '7', '~'},
    {ESC, '[', '1', '8', '~'},
    {ESC, '[', '1', '9', '~'},
    {ESC, '[', '2', '0', '~'},
    {ESC, '[', '2', '1', '~'},
    {ESC, '[', '2', '3', '~'},
    {ESC, '[', '2', '4', '~'},
}};

} // namespace kolvo::term
