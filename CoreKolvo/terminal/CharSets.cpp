#include "terminal/CharSets.h"

#include <algorithm>

namespace kolvo::term {

namespace {

// 0x5F is a blank in this set: U+00A0 NO-BREAK SPACE, so it never reads as an underscore.
constexpr CharSets::Map kDecLineDrawing{
    {'`', U'◆'}, {'a', U'▒'}, {'b', U'␉'}, {'c', U'␌'}, {'d', U'␍'}, {'e', U'␊'}, {'f', U'°'}, {'g', U'±'},
    {'h', U'␤'}, {'i', U'␋'}, {'j', U'┘'}, {'k', U'┐'}, {'l', U'┌'}, {'m', U'└'}, {'n', U'┼'}, {'o', U'⎺'},
    {'p', U'⎻'}, {'q', U'─'}, {'r', U'⎼'}, {'s', U'⎽'}, {'t', U'├'}, {'u', U'┤'}, {'v', U'┴'}, {'w', U'┬'},
    {'x', U'│'}, {'y', U'≤'}, {'z', U'≥'}, {'{', U'π'}, {'|', U'≠'}, {'}', U'£'}, {'~', U'·'}, {'_', 0xA0},
};
constexpr CharSets::Map kUnitedKingdom{{'#', U'£'}};
constexpr CharSets::Map kUnitedStates{};
constexpr CharSets::Map kDutch{
    {'#', U'£'}, {'@', U'¾'}, {'[', U'ĳ'}, {'\\', U'½'}, {']', U'|'},
    {'{', U'¨'}, {'|', U'f'}, {'}', U'¼'}, {'~', U'´'},
};
constexpr CharSets::Map kFinnish{
    {'[', U'Ä'}, {'\\', U'Ö'}, {']', U'Å'}, {'^', U'Ü'}, {'`', U'é'},
    {'{', U'ä'}, {'|', U'ö'},  {'}', U'å'}, {'~', U'ü'},
};
constexpr CharSets::Map kFrench{
    {'#', U'£'}, {'@', U'à'}, {'[', U'°'}, {'\\', U'ç'}, {']', U'§'},
    {'{', U'é'}, {'|', U'ù'}, {'}', U'è'}, {'~', U'¨'},
};
constexpr CharSets::Map kFrenchCanadian{
    {'@', U'à'}, {'[', U'â'}, {'\\', U'ç'}, {']', U'ê'}, {'^', U'î'},
    {'`', U'ô'}, {'{', U'é'}, {'|', U'ù'},  {'}', U'è'}, {'~', U'û'},
};
constexpr CharSets::Map kGerman{
    {'@', U'§'}, {'[', U'Ä'}, {'\\', U'Ö'}, {']', U'Ü'}, {'{', U'ä'}, {'|', U'ö'}, {'}', U'ü'}, {'~', U'ß'},
};
constexpr CharSets::Map kItalian{
    {'#', U'£'}, {'@', U'§'}, {'[', U'°'}, {'\\', U'ç'}, {']', U'é'},
    {'`', U'ù'}, {'{', U'à'}, {'|', U'ò'}, {'}', U'è'},  {'~', U'ì'},
};
constexpr CharSets::Map kNorwegianDanish{
    {'@', U'Ä'}, {'[', U'Æ'}, {'\\', U'Ø'}, {']', U'Å'}, {'^', U'Ü'},
    {'`', U'ä'}, {'{', U'æ'}, {'|', U'ø'},  {'}', U'å'}, {'~', U'ü'},
};
constexpr CharSets::Map kSpanish{
    {'#', U'£'}, {'@', U'§'}, {'[', U'¡'}, {'\\', U'Ñ'}, {']', U'¿'}, {'{', U'°'}, {'|', U'ñ'}, {'}', U'ç'},
};
constexpr CharSets::Map kSwedish{
    {'@', U'É'}, {'[', U'Ä'}, {'\\', U'Ö'}, {']', U'Å'}, {'^', U'Ü'},
    {'`', U'é'}, {'{', U'ä'}, {'|', U'ö'},  {'}', U'å'}, {'~', U'ü'},
};
constexpr CharSets::Map kSwiss{
    {'#', U'ù'}, {'@', U'à'}, {'[', U'é'}, {'\\', U'ç'}, {']', U'ê'}, {'^', U'î'},
    {'_', U'è'}, {'`', U'ô'}, {'{', U'ä'}, {'|', U'ö'},  {'}', U'ü'}, {'~', U'û'},
};

// The G set an intermediate of a designation names, or nothing.
std::optional<uint8_t> setNumber(uint8_t intermediate)
{
    switch (intermediate) {
    case '(':
        return 0;
    case ')':
    case '-':
        return 1;
    case '*':
    case '.':
        return 2;
    case '+':
    case '/':
        return 3;
    default:
        return std::nullopt;
    }
}

} // namespace

const std::map<uint8_t, CharSets::Map>& CharSets::all()
{
    // Some sets answer to two designators: DEC line drawing to "0" and "2", and the Finnish,
    // Norwegian/Danish and Swedish sets each to a digit and a letter.
    static const std::map<uint8_t, Map> table{
        {'0', kDecLineDrawing},  {'2', kDecLineDrawing}, {'A', kUnitedKingdom}, {'B', kUnitedStates},
        {'4', kDutch},           {'5', kFinnish},        {'C', kFinnish},       {'R', kFrench},
        {'Q', kFrenchCanadian},  {'K', kGerman},         {'Y', kItalian},       {'6', kNorwegianDanish},
        {'E', kNorwegianDanish}, {'Z', kSpanish},        {'7', kSwedish},       {'H', kSwedish},
        {'=', kSwiss},
    };
    return table;
}

const CharSets::Map* CharSets::find(uint8_t designator)
{
    // Indexed by the designator byte: programs designate a set with every attribute reset
    // (ESC ( B is part of sgr0), so this is looked up as often as SGR 0 arrives.
    static const std::array<const Map*, 128> index = [] {
        std::array<const Map*, 128> byByte{};
        for (const auto& [byte, map] : all()) {
            if (byte < byByte.size())
                byByte[byte] = &map;
        }
        return byByte;
    }();
    return designator < index.size() ? index[designator] : nullptr;
}

void GraphicSets::setgCharset(uint8_t set, const CharSets::Map* map)
{
    if (set >= g.size())
        return;
    g[set] = map;
    if (set == gLevel)
        charset = map;
}

void GraphicSets::setgLevel(uint8_t set)
{
    if (set >= g.size())
        return;
    gLevel = set;
    charset = g[set];
}

void GraphicSets::selectCharset(std::span<const uint8_t> p)
{
    if (p.size() != 2)
        cmdSelectDefaultCharset();
    if (p.size() < 2)
        return;
    if (auto set = setNumber(p[0]))
        setgCharset(*set, CharSets::find(p[1]));
}

void GraphicSets::cmdSelectDefaultCharset()
{
    setgLevel(0);
    setgCharset(0, CharSets::defaultCharset);
}

} // namespace kolvo::term
