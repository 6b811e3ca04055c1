/*
 * Keeps a terminal's normal and alternate screen buffers and moves the cursor between them on a
 * switch. A switch copies the cursor across before repointing active, so printing carries on from
 * the same position. The alternate buffer has no lines until its first activation fills it.
 * Collection works in two phases, marking from the buffers and then sweeping the terminal's shared
 * tables.
 */
#include "terminal/BufferSet.h"

#include "terminal/GraphemeTable.h"
#include "terminal/PayloadRegistry.h"
#include "terminal/TerminalHost.h"

#include <algorithm>

namespace kolvo::term {

BufferSet::BufferSet(TerminalHost& host) : terminal(host)
{
    normal = makeNormal();
    alt = std::make_shared<Buffer>(terminal, false);
    active = normal;
    alt->setupTabStops(-1);
}

std::shared_ptr<Buffer> BufferSet::makeNormal()
{
    auto buffer = std::make_shared<Buffer>(terminal, true);
    fillScreen(*buffer, CharData::defaultAttribute);
    buffer->setupTabStops(-1);
    return buffer;
}

void BufferSet::fillScreen(Buffer& buffer, const Attribute& attribute)
{
    // Existing lines are kept, so a fill attribute has an effect only on a buffer without lines.
    if (buffer.lines.count() > 0)
        return;
    CharData fill = CharData::Null;
    fill.attribute = attribute;
    for (int i = 0; i < terminal.rows; ++i)
        buffer.lines.push(std::make_shared<BufferLine>(terminal.cols, fill, false));
}

void BufferSet::activateNormalBuffer(bool clearAlt)
{
    // After reset() active still points to the replaced buffer, so this test fails and the switch
    // goes ahead.
    if (active == normal)
        return;
    normal->x = std::max(alt->x, 0);
    normal->y = alt->y;
    if (clearAlt)
        alt->clear();
    active = normal;
}

void BufferSet::reset()
{
    normal = makeNormal();
}

void BufferSet::activateAltBuffer(std::optional<Attribute> fillAttr)
{
    if (active == alt)
        return;
    alt->x = std::max(normal->x, 0);
    alt->y = normal->y;
    fillScreen(*alt, fillAttr.value_or(CharData::defaultAttribute));
    active = alt;
}

void BufferSet::resize(int newCols, int newRows)
{
    // Measured before the resize, which may move y. With savedY 5 and y 10 the distance is -5; if
    // y becomes 3, the sum -2 is clamped to row 0.
    const int distance = normal->savedY - normal->y;
    normal->resize(newCols, newRows);
    // An unclamped saved row would index outside the ring on the next restore.
    normal->savedY = std::clamp(normal->y + distance, 0, std::max(newRows - 1, 0));
    alt->resize(newCols, newRows);
}

void BufferSet::markPayloads(std::vector<bool>& referenced) const
{
    normal->markPayloads(referenced);
    alt->markPayloads(referenced);
    // A buffer just replaced by reset() stays reachable until the normal one is activated.
    if (active != normal && active != alt)
        active->markPayloads(referenced);
}

void BufferSet::markGraphemes(std::vector<bool>& referenced) const
{
    normal->markGraphemes(referenced);
    alt->markGraphemes(referenced);
    if (active != normal && active != alt)
        active->markGraphemes(referenced);
}

void BufferSet::collectUnreferenced()
{
    if (terminal.payloadRegistry.needsCollection()) {
        // Both buffers must be marked before collect(), since an unmarked payload counts as
        // unreferenced.
        std::vector<bool> payloads = PayloadRegistry::makeMarks();
        markPayloads(payloads);
        terminal.payloadRegistry.collect(payloads);
    }
    if (terminal.graphemeTable.size() > 0) {
        std::vector<bool> graphemes = terminal.graphemeTable.makeMarks();
        markGraphemes(graphemes);
        terminal.graphemeTable.collect(graphemes);
    }
}

} // namespace kolvo::term
