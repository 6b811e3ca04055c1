// What lands on screen, probed at cell centres of QWidget::grab() on the offscreen platform
// (never whole images: fonts differ between machines).
#include "TerminalViewFixture.h"
#include "terminal-view/TerminalDebugView.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace kolvo::test {
namespace {

QImage shot(TerminalView& view)
{
    flushRefresh(view);
    return view.grab().toImage();
}

// Colours as drawn: 8 bits a channel.
QColor drawn(const QColor& color)
{
    return QColor(color.rgb());
}

// A view with a strip of a few pixels under its last row.
void addStrip(TerminalView& view)
{
    view.setFrame(QRect(0, 0, view.width(), view.height() + 6));
}

QColor palette(const TerminalView& view, int index)
{
    return AttributeTable::toQColor(view.getTerminal().ansiColors()[static_cast<std::size_t>(index)]);
}

// Whether some pixel of the cell has the colour.
bool cellHas(const QImage& image, const TerminalView& view, int col, int row, const QColor& color)
{
    const QSizeF cell = view.cellDimension();
    for (int y = static_cast<int>(cell.height() * row); y < static_cast<int>(cell.height() * (row + 1)); ++y) {
        for (int x = static_cast<int>(std::ceil(cell.width() * col)); x < static_cast<int>(cell.width() * (col + 1));
             ++x) {
            if (image.pixelColor(x, y) == color)
                return true;
        }
    }
    return false;
}

TEST(TerminalViewPixels, BackgroundsAndGlyphsLandInTheirCells)
{
    auto view = makeView(80, 6);
    addStrip(*view);
    view->feed(std::string_view("\x1b[41m \x1b[42m \x1b[0m \x1b[44m  \x1b[0m"
                                "\x1b[3;5H\x1b[48;2;250;120;10m \x1b[0m"
                                "\x1b[2;6H\x1b[31m\xe2\x96\x88\x1b[2;70H\xe2\x96\x88\x1b[0m\x1b[6;1H"));
    const QImage image = shot(*view);
    const QColor black(0, 0, 0);
    EXPECT_EQ(cellCentre(image, *view, 0, 0), palette(*view, 1));
    EXPECT_EQ(cellCentre(image, *view, 1, 0), palette(*view, 2));
    EXPECT_EQ(cellCentre(image, *view, 2, 0), black);
    EXPECT_EQ(cellCentre(image, *view, 3, 0), palette(*view, 4));
    EXPECT_EQ(cellCentre(image, *view, 4, 0), palette(*view, 4));
    EXPECT_EQ(cellCentre(image, *view, 5, 0), black);
    EXPECT_EQ(cellCentre(image, *view, 4, 2), QColor(250, 120, 10));
    EXPECT_EQ(cellCentre(image, *view, 3, 2), black);
    // Full blocks, one near the left and one far right: glyphs follow the grid without drift.
    for (const int col : {5, 69}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(cellCentre(image, *view, col, 1), palette(*view, 1));
        EXPECT_EQ(cellCentre(image, *view, col - 1, 1), black);
        EXPECT_EQ(cellCentre(image, *view, col + 1, 1), black);
    }
    // The strip under the last row is the view's background.
    const QColor below = image.pixelColor(5, image.height() - 1);
    EXPECT_EQ(below, view->nativeBackgroundColor());
}

TEST(TerminalViewPixels, UnderlineAndStrikeThroughAreDrawnInTheForeground)
{
    auto view = makeView(20, 3);
    view->feed(std::string_view("\x1b[4;32m  \x1b[0m \x1b[9;33m  \x1b[0m   \x1b[32m  \x1b[0m"));
    const QImage image = shot(*view);
    EXPECT_TRUE(cellHas(image, *view, 0, 0, palette(*view, 2)));
    EXPECT_TRUE(cellHas(image, *view, 4, 0, palette(*view, 3)));
    // Plain spaces in a colour draw nothing.
    EXPECT_FALSE(cellHas(image, *view, 10, 0, palette(*view, 2)));
}

TEST(TerminalViewPixels, TheCaretIsFilledWhenFocusedOutlinedOtherwiseAndGoneWhenHidden)
{
    auto view = makeView(20, 4);
    const QColor caret(255, 0, 255);
    view->setCaretColor(caret);
    view->feed(std::string_view("\x1b[2;11H"));
    const QSizeF cell = view->cellDimension();
    const int left = static_cast<int>(std::lround(cell.width() * 10));
    const int midY = static_cast<int>(cell.height() * 1.5);

    view->setTerminalHasFocus(true);
    QImage image = shot(*view);
    EXPECT_EQ(cellCentre(image, *view, 10, 1), caret);

    view->setTerminalHasFocus(false);
    image = shot(*view);
    EXPECT_EQ(cellCentre(image, *view, 10, 1), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(left, midY), caret);
    EXPECT_EQ(image.pixelColor(left + CaretView::kOutlineWidth, midY), QColor(0, 0, 0));

    // DECTCEM off removes it, and later redraws do not bring it back.
    view->feed(std::string_view("\x1b[?25l"));
    image = shot(*view);
    EXPECT_EQ(image.pixelColor(left, midY), QColor(0, 0, 0));
    view->feed(std::string_view("more text"));
    image = shot(*view);
    EXPECT_TRUE(view->caretView()->isHidden());
    view->feed(std::string_view("\x1b[?25h"));
    image = shot(*view);
    EXPECT_FALSE(view->caretView()->isHidden());
}

TEST(TerminalViewPixels, AWideCharacterCoversTwoCells)
{
    auto view = makeView(20, 3);
    view->setTerminalHasFocus(true);
    view->feed(std::string_view("\x1b[44m\xe4\xb8\xad\x1b[0m"));
    const QImage image = shot(*view);
    // Corners, clear of the glyph (drawn when a font has it).
    EXPECT_EQ(cellCorner(image, *view, 0, 0), palette(*view, 4));
    EXPECT_EQ(cellCorner(image, *view, 1, 0), palette(*view, 4));
    // The cursor after it stands at column 2.
    EXPECT_EQ(view->caretView()->x(), static_cast<int>(std::lround(view->cellDimension().width() * 2)));
    EXPECT_EQ(cellCentre(image, *view, 2, 0), view->caretColor());
}

TEST(TerminalViewPixels, ScreenWideReverseVideoSwapsEveryCell)
{
    auto view = makeView(20, 3);
    addStrip(*view);
    view->feed(std::string_view("\x1b[41m \x1b[0m\xe2\x96\x88\x1b[3;1H"));
    QImage image = shot(*view);
    ASSERT_EQ(cellCentre(image, *view, 2, 0), QColor(0, 0, 0));

    view->feed(std::string_view("\x1b[?5h"));
    image = shot(*view);
    const QColor paper = drawn(AttributeTable::inverseColor(view->nativeBackgroundColor()));
    const QColor ink = drawn(AttributeTable::inverseColor(view->nativeForegroundColor()));
    // Blank cells take the inverted background, default text the inverted foreground, and a
    // coloured background becomes the text colour.
    EXPECT_EQ(cellCentre(image, *view, 2, 0), paper);
    EXPECT_EQ(cellCentre(image, *view, 1, 0), ink);
    EXPECT_EQ(cellCentre(image, *view, 0, 0), paper);
    EXPECT_EQ(image.pixelColor(3, image.height() - 1), paper);

    view->feed(std::string_view("\x1b[?5l"));
    image = shot(*view);
    EXPECT_EQ(cellCentre(image, *view, 2, 0), QColor(0, 0, 0));
    EXPECT_EQ(cellCentre(image, *view, 0, 0), palette(*view, 1));
}

TEST(TerminalViewPixels, TheDebugOverlayShowsItsStatusLine)
{
    auto view = makeView(20, 3);
    TerminalDebugView debug(QRect(0, 0, 420, 300), *view);
    EXPECT_EQ(debug.statusLabel()->text(), QStringLiteral("WAITING"));
    EXPECT_EQ(view->debugView(), &debug);

    view->feed(std::string_view("abc\r\n\r\n\r\n\r\nx"));
    flushRefresh(*view);
    EXPECT_EQ(debug.statusLabel()->text(), QStringLiteral("x: 1 y: 2 yDisp: 2 yBase: 2 clc: 503 startIndex: 0"));

    const QImage image = debug.grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
    // Both the status line and the slot list put dark pixels on the white page.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            dark += image.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    }
    EXPECT_GT(dark, 50);

    // A second overlay replaces the first.
    TerminalDebugView second(QRect(0, 0, 100, 100), *view);
    EXPECT_EQ(view->debugView(), &second);
}

} // namespace
} // namespace kolvo::test
