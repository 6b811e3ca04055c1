// One terminal line as the view draws it: runs of cells that share their look, each with its
// glyphs placed one per column, and the cells the font cannot draw, drawn one by one.
#pragma once

#include "terminal/Attribute.h"
#include "terminal/Color.h"
#include "terminal/Position.h"

#include <QColor>
#include <QGlyphRun>
#include <QPen>
#include <QRawFont>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kolvo::term {
class BufferLine;
class GraphemeTable;
} // namespace kolvo::term

namespace kolvo {

struct FontSet;

enum class Underline : std::uint8_t { none, single, dashed };

// What a run of cells looks like: the colours after the inverse rule, the face and the lines.
// Underline and strike-through are drawn in the foreground colour.
struct RunStyle {
    QColor foreground;
    QColor background;
    std::uint8_t face = 0; // FontSet::face index
    Underline underline = Underline::none;
    bool strikethrough = false;
    friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

struct LineRun {
    int column = 0; // first cell
    int cells = 0;
    term::Attribute attribute; // as stored in the cells, before the inverse rule
    bool payload = false;      // the cells carry a payload (a link)
    RunStyle style;
    QColor selection; // the selection mark's colour; invalid when the run is not selected
    // One character per cell: a wide character is followed by the blank of its second cell, a
    // cluster of several scalars stands as its first one (it is drawn from `fallbacks`).
    std::u32string text;
    // Made with the run when it draws lines, so painting it allocates nothing.
    QPen pen;          // strike-through
    QPen underlinePen; // dashed for cells with a payload
};

// What a row paints, merged across runs so the paint pass makes few calls: adjacent runs of one
// background are one rectangle, and the glyphs of one face and colour are one glyph run.
struct BackgroundSpan {
    int column = 0;
    int cells = 0;
    QColor color;
};

struct GlyphBatch {
    QPen pen;
    QGlyphRun glyphs; // at x = column × cell width from the row's left edge, y = 0 on the baseline
};

// A cell drawn on its own with the font's fallback: characters the face has no glyph for and
// clusters of several scalars.
struct FallbackCell {
    int column = 0;
    int run = 0;
    QString text;
};

struct LineRuns {
    std::vector<LineRun> runs;
    std::vector<FallbackCell> fallbacks;
    std::vector<BackgroundSpan> backgrounds;
    std::vector<GlyphBatch> batches;
    int cols = 0;
};

// The selection as the runs are marked with it: rows are absolute line indexes, the end column
// is exclusive, and start may lie after end.
struct SelectionSpan {
    term::Position start;
    term::Position end;
};

// The columns [first, second) of one row that a selection covers, or nothing.
std::optional<std::pair<int, int>> selectedColumns(const SelectionSpan& span, int row, int cols);

// Maps cell colours and attributes to what is drawn. Palette colours are kept per index, an
// attribute's look per attribute and payload flag, at most kMaxAttributes of them: a stream of
// distinct true colours is mapped anew each time and never grows the table.
class AttributeTable {
public:
    static constexpr std::size_t kMaxAttributes = 1024;

    // The palette of the terminal (256 colours), which must outlive the table.
    void setPalette(const std::vector<term::Color>* palette) { m_palette = palette; }
    void setNativeColors(const QColor& foreground, const QColor& background);
    const QColor& nativeForeground() const { return m_nativeFg; }
    const QColor& nativeBackground() const { return m_nativeBg; }
    // While set, every cell is drawn with its colours swapped once more (DECSCNM).
    void setScreenReverse(bool on);
    bool screenReverse() const { return m_screenReverse; }

    // The look of an attribute; valid until the next call.
    const RunStyle& get(const term::Attribute& attribute, bool withUrl);
    QColor mapColor(const term::Attribute::Color& color, bool isForeground, bool isBold);

    // Forgets one palette entry, or all of them with no index.
    void dropPalette(std::optional<int> index);
    void dropAttributes();
    void reset();
    std::size_t attributeCount() const { return m_attributes.size() + m_urlAttributes.size(); }

    static QColor toQColor(const term::Color& color);
    static term::Color fromQColor(const QColor& color, const term::Color& fallback);
    // Each channel replaced by its complement, alpha kept.
    static QColor inverseColor(const QColor& color);

private:
    RunStyle makeStyle(const term::Attribute& attribute, bool withUrl);

    const std::vector<term::Color>* m_palette = nullptr;
    std::array<std::optional<QColor>, 256> m_colors;
    std::unordered_map<term::Attribute, RunStyle> m_attributes;
    std::unordered_map<term::Attribute, RunStyle> m_urlAttributes;
    QColor m_nativeFg;
    QColor m_nativeBg;
    bool m_screenReverse = false;
};

// The glyphs of the four faces, with the printable ASCII ones looked up once.
class GlyphSource {
public:
    explicit GlyphSource(const FontSet& fonts);
    // The face's glyph of one character, or 0 when the face has none.
    quint32 glyph(int face, char32_t ch) const;
    const QRawFont& rawFont(int face) const { return m_raw[static_cast<std::size_t>(face & 3)]; }

private:
    std::array<QRawFont, 4> m_raw;
    std::array<std::array<quint32, 128>, 4> m_ascii{};
};

// Builds the runs of one line: a run ends where the attribute or the payload flag changes, and
// where the selection starts or ends.
class LineRunBuilder {
public:
    LineRunBuilder(AttributeTable& attributes, const GlyphSource& glyphs, const term::GraphemeTable& graphemes)
        : m_attributes(attributes), m_glyphs(glyphs), m_graphemes(graphemes)
    {
    }

    // selection: the columns of this line that are selected, drawn behind with selectionColor.
    void build(LineRuns& out, const term::BufferLine& line, int cols, qreal cellWidth,
               std::optional<std::pair<int, int>> selection, const QColor& selectionColor);
    // The width of underlines and strike-through.
    void setLineWidth(qreal width) { m_lineWidth = width; }

private:
    struct PendingBatch {
        int face = 0;
        QRgb color = 0;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    PendingBatch& batchFor(int face, const QColor& color);
    void finish(LineRuns& out);

    AttributeTable& m_attributes;
    const GlyphSource& m_glyphs;
    const term::GraphemeTable& m_graphemes;
    // Scratch of the line being built, kept between lines.
    std::vector<PendingBatch> m_pending;
    std::size_t m_pendingCount = 0;
    std::u32string m_cluster;
    qreal m_lineWidth = 1;
};

} // namespace kolvo
