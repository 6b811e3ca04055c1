#pragma once

// The terminal's two screens: the normal one with scroll-back and the alternate one that
// full-screen programs switch to. Used from the terminal's thread only.

#include "terminal/Attribute.h"
#include "terminal/Buffer.h"

#include <memory>
#include <optional>

namespace kolvo::term {

class TerminalHost;

class BufferSet {
public:
    /// A normal buffer filled with the screen's blank lines, and an empty alternate buffer.
    explicit BufferSet(TerminalHost& terminal);
    BufferSet(const BufferSet&) = delete;
    BufferSet& operator=(const BufferSet&) = delete;

    std::shared_ptr<Buffer> normal;
    std::shared_ptr<Buffer> alt;
    /// The buffer the terminal edits and the view shows: normal or alt. Just after reset() it is
    /// still the buffer that was active before (kept alive by this reference) until the
    /// terminal activates the normal buffer.
    std::shared_ptr<Buffer> active;
    TerminalHost& terminal;

    bool isAlternateActive() const { return active == alt; }

    /// Makes the normal buffer active with the alternate buffer's cursor; clearAlt empties the
    /// alternate buffer (its next activation fills it afresh).
    void activateNormalBuffer(bool clearAlt);
    /// Replaces the normal buffer by a fresh one for the terminal's current size.
    void reset();
    /// Makes the alternate buffer active with the normal buffer's cursor, filling it first
    /// (with fillAttr, else the default attribute) when it holds no line.
    void activateAltBuffer(std::optional<Attribute> fillAttr = std::nullopt);
    /// Resizes both buffers; the normal buffer's saved cursor keeps its distance to the cursor,
    /// inside the screen.
    void resize(int newCols, int newRows);

    /// Marks every payload a cell of either buffer refers to (the terminal's payload collection).
    void markPayloads(std::vector<bool>& referenced) const;
    /// Marks every grapheme cluster a cell of either buffer refers to.
    void markGraphemes(std::vector<bool>& referenced) const;
    /// Frees the payloads and grapheme clusters that no cell of either buffer refers to any
    /// more, so their codes can be handed out again (the terminal's payload collection). A cell
    /// kept anywhere else (say, the last printed character) must be marked by its holder first,
    /// or be re-encoded after the collection.
    void collectUnreferenced();

private:
    std::shared_ptr<Buffer> makeNormal();
    void fillScreen(Buffer& buffer, const Attribute& attribute);
};

} // namespace kolvo::term
