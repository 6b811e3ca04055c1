/*
 * Turns one terminal line into data the view can paint with few calls. LineRunBuilder::build walks
 * the columns left to right, takes a run's look from AttributeTable and glyph numbers from
 * GlyphSource, and gathers glyphs in pending batches that finish() turns into glyph runs; cells
 * the face cannot draw go to a fallback list. selectedColumns works out the column range a
 * selection covers on a row. AttributeTable caches palette colours and finished styles, and a
 * style holds copies of its colours, so a palette change reaches cached styles only after
 * dropAttributes or reset.
 */
#include "terminal-view/LineRuns.h"

#include "terminal-view/FontSet.h"
#include "terminal/BufferLine.h"
#include "terminal/CharData.h"
#include "terminal/GraphemeTable.h"

#include <QRgba64>

#include <algorithm>

namespace kolvo {

using term::Attribute;
using term::CharacterStyle;

// Puts the two ends in order, then takes the part that falls on this row. With start at row 5,
// column 3, end at row 2, column 10 and 80 columns, row 2 gives [10, 80), rows 3 and 4 give [0,
// 80) and row 5 gives [0, 3).
std::optional<std::pair<int, int>> selectedColumns(const SelectionSpan& span, int row, int cols)
{
    const int sr = span.start.row;
    const int er = span.end.row;
    const int sc = span.start.col;
    const int ec = span.end.col;
    int from = 0;
    int to = 0;
    if (sr == er) {
        if (row != sr)
            return std::nullopt;
        from = std::min(sc, ec);
        to = std::max(sc, ec);
    } else {
        // The earlier position's row runs to the end, the later one's from the start.
        const bool forward = sr < er;
        const int firstRow = forward ? sr : er;
        const int lastRow = forward ? er : sr;
        const int firstCol = forward ? sc : ec;
        const int lastCol = forward ? ec : sc;
        if (row < firstRow || row > lastRow)
            return std::nullopt;
        from = row == firstRow ? firstCol : 0;
        to = row == lastRow ? lastCol : cols;
    }
    // A selection that outlives a narrower grid is clipped to the line.
    from = std::clamp(from, 0, cols);
    to = std::clamp(to, 0, cols);
    // Catches a span that ends at column 0 of its last row, and one clipped away: [50, 60) on 40
    // columns becomes [40, 40).
    if (from >= to)
        return std::nullopt;
    return std::pair{from, to};
}

// ---- AttributeTable

QColor AttributeTable::toQColor(const term::Color& color)
{
    return QColor(QRgba64::fromRgba64(color.red, color.green, color.blue, 0xFFFF));
}

term::Color AttributeTable::fromQColor(const QColor& color, const term::Color& fallback)
{
    if (!color.isValid())
        return fallback;
    const QRgba64 c = color.toRgb().rgba64();
    return term::Color(c.red(), c.green(), c.blue());
}

QColor AttributeTable::inverseColor(const QColor& color)
{
    if (!color.isValid())
        return color;
    // Works on 16-bit channels: 0x1234 becomes 0xEDCB.
    const QRgba64 c = color.toRgb().rgba64();
    return QColor(QRgba64::fromRgba64(0xFFFF - c.red(), 0xFFFF - c.green(), 0xFFFF - c.blue(), c.alpha()));
}

// Styles and palette slots that already took a native colour keep the old one until reset.
void AttributeTable::setNativeColors(const QColor& foreground, const QColor& background)
{
    m_nativeFg = foreground;
    m_nativeBg = background;
}

void AttributeTable::setScreenReverse(bool on)
{
    if (on == m_screenReverse)
        return;
    // The swap is baked into the cached styles, so they go; palette colours do not depend on it
    // and stay.
    m_screenReverse = on;
    dropAttributes();
}

QColor AttributeTable::mapColor(const Attribute::Color& color, bool isForeground, bool isBold)
{
    switch (color.kind()) {
    case Attribute::Color::Kind::ansi256: {
        // Bold brightens every palette index below 248, not only the eight basic colours.
        const int code = color.code();
        // Bold 1 reads slot 9 and bold 247 reads slot 255; leaving 248 and above alone keeps the
        // index within the 256 slots.
        const int index = isBold && code < 248 ? code + 8 : code;
        std::optional<QColor>& cached = m_colors[static_cast<std::size_t>(index)];
        if (!cached) {
            // With no palette, or one too short for the index, the slot takes the native
            // foreground and keeps it until dropPalette or reset.
            const bool known = m_palette && index < static_cast<int>(m_palette->size());
            cached = known ? toQColor((*m_palette)[static_cast<std::size_t>(index)]) : m_nativeFg;
        }
        return *cached;
    }
    case Attribute::Color::Kind::trueColor:
        // Made anew each time: a table keyed by direct colours would grow with every colour seen.
        return QColor(color.red(), color.green(), color.blue());
    case Attribute::Color::Kind::defaultColor:
        return isForeground ? m_nativeFg : m_nativeBg;
    case Attribute::Color::Kind::defaultInvertedColor:
        return inverseColor(isForeground ? m_nativeFg : m_nativeBg);
    }
    return m_nativeFg;
}

RunStyle AttributeTable::makeStyle(const Attribute& attribute, bool withUrl)
{
    const CharacterStyle style = attribute.style;
    const bool bold = style.contains(CharacterStyle::bold);
    // Screen-wide reverse video swaps every cell once more, so inverse cells come out plain.
    const bool inverse = style.contains(CharacterStyle::inverse) != m_screenReverse;
    Attribute::Color fg = attribute.fg;
    Attribute::Color bg = attribute.bg;
    if (inverse) {
        // A default colour cannot simply change sides, because mapColor resolves it by the side it
        // is used on: a default background moved to the text would come out as the native
        // foreground again. Marked as inverted it becomes the complement, so white on black turns
        // into black on white.
        const auto moved = [](Attribute::Color c) {
            return c.isDefault() ? Attribute::Color::defaultInvertedColor() : c;
        };
        fg = moved(attribute.bg);
        bg = moved(attribute.fg);
    }
    RunStyle out;
    out.face = static_cast<std::uint8_t>(FontSet::faceIndex(bold, style.contains(CharacterStyle::italic)));
    // Brightening follows the swap and touches only the text colour: a bold inverse cell with
    // palette colours 1 on 4 gets text 12 on background 1.
    out.foreground = mapColor(fg, true, bold);
    out.background = mapColor(bg, false, false);
    if (style.contains(CharacterStyle::underline))
        out.underline = Underline::single;
    out.strikethrough = style.contains(CharacterStyle::crossedOut);
    if (withUrl)
        out.underline = Underline::dashed;
    return out;
}

const RunStyle& AttributeTable::get(const Attribute& attribute, bool withUrl)
{
    // The same attribute looks different with a link, hence two maps. Each holds at most 512
    // styles, and clearing one destroys the styles that earlier returned references point to.
    auto& cache = withUrl ? m_urlAttributes : m_attributes;
    if (auto found = cache.find(attribute); found != cache.end())
        return found->second;
    // A full table starts over rather than grow: hostile output may use any number of attributes.
    if (cache.size() >= kMaxAttributes / 2)
        cache.clear();
    return cache.emplace(attribute, makeStyle(attribute, withUrl)).first->second;
}

void AttributeTable::dropPalette(std::optional<int> index)
{
    // An index outside 0 to 255 is ignored, not taken as a request to forget the whole palette.
    if (index && *index >= 0 && *index < 256) {
        m_colors[static_cast<std::size_t>(*index)].reset();
    } else if (!index) {
        m_colors.fill(std::nullopt);
    }
}

void AttributeTable::dropAttributes()
{
    m_attributes.clear();
    m_urlAttributes.clear();
}

void AttributeTable::reset()
{
    dropAttributes();
    m_colors.fill(std::nullopt);
}

// ---- GlyphSource

GlyphSource::GlyphSource(const FontSet& fonts)
{
    for (int face = 0; face < 4; ++face) {
        QRawFont& raw = m_raw[static_cast<std::size_t>(face)];
        raw = QRawFont::fromFont(fonts.face(face));
        auto& ascii = m_ascii[static_cast<std::size_t>(face)];
        // Zero means no glyph, so a face without a valid raw font sends its characters to the
        // fallback list.
        ascii.fill(0);
        if (!raw.isValid())
            continue;
        for (char32_t ch = 0x21; ch < 0x7F; ++ch) {
            const QChar c(static_cast<char16_t>(ch));
            quint32 glyph = 0;
            int count = 1;
            if (raw.glyphIndexesForChars(&c, 1, &glyph, &count) && count == 1)
                ascii[ch] = glyph;
        }
    }
}

quint32 GlyphSource::glyph(int face, char32_t ch) const
{
    face &= 3;
    if (ch < 0x80)
        return m_ascii[static_cast<std::size_t>(face)][ch];
    const QRawFont& raw = m_raw[static_cast<std::size_t>(face)];
    if (!raw.isValid())
        return 0;
    QChar units[2];
    int length = 1;
    // U+1F600 goes in as the pair D83D DE00 and must come back as exactly one glyph, or the face
    // counts as having none.
    if (QChar::requiresSurrogates(ch)) {
        units[0] = QChar(QChar::highSurrogate(ch));
        units[1] = QChar(QChar::lowSurrogate(ch));
        length = 2;
    } else {
        units[0] = QChar(static_cast<char16_t>(ch));
    }
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    if (!raw.glyphIndexesForChars(units, length, glyphs, &count) || count != 1)
        return 0;
    return glyphs[0];
}

// ---- LineRunBuilder

LineRunBuilder::PendingBatch& LineRunBuilder::batchFor(int face, const QColor& color)
{
    // Slots are reused from line to line, and m_pendingCount tells how many belong to this one.
    // Growing the vector may move them, so a returned reference holds only until the next call.
    const QRgb rgb = color.rgba();
    for (std::size_t i = 0; i < m_pendingCount; ++i) {
        PendingBatch& batch = m_pending[i];
        if (batch.face == face && batch.color == rgb)
            return batch;
    }
    if (m_pendingCount == m_pending.size())
        m_pending.emplace_back();
    PendingBatch& batch = m_pending[m_pendingCount++];
    batch.face = face;
    batch.color = rgb;
    batch.glyphs.clear();
    batch.positions.clear();
    return batch;
}

void LineRunBuilder::finish(LineRuns& out)
{
    for (const LineRun& run : out.runs) {
        const QColor& color = run.selection.isValid() ? run.selection : run.style.background;
        // Runs follow one another without gaps, so equal colours are enough to merge: columns 0 to
        // 4 and 5 to 9 on black become one span of 10 cells.
        if (!out.backgrounds.empty() && out.backgrounds.back().color == color)
            out.backgrounds.back().cells += run.cells;
        else
            out.backgrounds.push_back({run.column, run.cells, color});
    }
    for (std::size_t i = 0; i < m_pendingCount; ++i) {
        PendingBatch& pending = m_pending[i];
        if (pending.glyphs.isEmpty())
            continue;
        GlyphBatch& batch = out.batches.emplace_back();
        batch.pen = QPen(QColor::fromRgba(pending.color));
        batch.glyphs.setRawFont(m_glyphs.rawFont(pending.face));
        batch.glyphs.setGlyphIndexes(pending.glyphs);
        batch.glyphs.setPositions(pending.positions);
    }
    m_pendingCount = 0;
}

void LineRunBuilder::build(LineRuns& out, const term::BufferLine& line, int cols, qreal cellWidth,
                           std::optional<std::pair<int, int>> selection, const QColor& selectionColor)
{
    out.runs.clear();
    out.fallbacks.clear();
    out.backgrounds.clear();
    out.batches.clear();
    out.cols = cols;
    m_pendingCount = 0;
    const bool empty = line.count() == 0;
    for (int c = 0; c < cols; ++c) {
        // A column past the line's last cell reads as the last cell.
        const term::CharData& cell = empty ? term::CharData::Null : line[c];
        const bool payload = cell.hasPayload();
        const bool selected = selection && c >= selection->first && c < selection->second;
        // The run's selection colour doubles as its selected flag, so selectionColor must be
        // valid; with an invalid one each selected cell would open a run of its own.
        if (c == 0 || cell.attribute != out.runs.back().attribute || payload != out.runs.back().payload ||
            selected != out.runs.back().selection.isValid()) {
            LineRun& run = out.runs.emplace_back();
            run.column = c;
            run.attribute = cell.attribute;
            run.payload = payload;
            run.style = m_attributes.get(cell.attribute, payload);
            // Pens only for the runs that draw lines: most runs have none, and each pen is an allocation.
            if (run.style.strikethrough || run.style.underline != Underline::none) {
                run.pen = QPen(run.style.foreground, m_lineWidth, Qt::SolidLine, Qt::FlatCap);
                run.underlinePen = run.pen;
                // A dash pattern counts in pen widths, so dividing by the width keeps dashes and
                // gaps 2 units long: at width 0.5 the pattern value is 4, and 4 × 0.5 = 2.
                if (run.style.underline == Underline::dashed)
                    run.underlinePen.setDashPattern({2.0 / m_lineWidth, 2.0 / m_lineWidth});
            }
            if (selected)
                run.selection = selectionColor;
        }
        LineRun& run = out.runs.back();
        ++run.cells;
        char32_t ch = U' ';
        if (cell.code != 0) {
            if (cell.isSimpleRune()) {
                ch = static_cast<char32_t>(cell.code);
            } else {
                // The whole cluster goes to the fallback list, while the run's text gets only its
                // first scalar to stay at one character per cell.
                m_cluster.clear();
                cell.appendCharacter(m_cluster, m_graphemes);
                ch = m_cluster.empty() ? U' ' : m_cluster.front();
                out.fallbacks.push_back(
                    {c, static_cast<int>(out.runs.size()) - 1,
                     QString::fromUcs4(m_cluster.data(), static_cast<qsizetype>(m_cluster.size()))});
                run.text.push_back(ch);
                continue;
            }
        }
        run.text.push_back(ch);
        if (ch == U' ' || ch == 0)
            continue;
        const quint32 glyph = m_glyphs.glyph(run.style.face, ch);
        if (glyph == 0) {
            out.fallbacks.push_back({c, static_cast<int>(out.runs.size()) - 1, QString::fromUcs4(&ch, 1)});
            continue;
        }
        // Selection is not part of the batch key, so selected and plain cells of one face and text
        // colour share a batch.
        PendingBatch& batch = batchFor(run.style.face, run.style.foreground);
        batch.glyphs.append(glyph);
        // The position comes from the column and not from glyph advances, which keeps the grid
        // straight: with cells 8 wide, column 5 sits at 40.
        batch.positions.append(QPointF(cellWidth * c, 0));
    }
    finish(out);
}

} // namespace kolvo
