// The layout recipes and the view helpers, on real widgets (offscreen).
#include "extensions/FileExtensions.h"
#include "extensions/FileIcon.h"
#include "extensions/LayoutMode.h"
#include "extensions/ViewExtensions.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kolvo;
using A = LayoutConstraint::Attribute;

namespace {

// Renders the widget together with its children, so the colour read is the one on top at that
// point. The coordinates are the widget's own, which match the image's pixels at a device pixel
// ratio of 1.
QColor pixel(QWidget& w, int x, int y)
{
    return w.grab().toImage().pixelColor(x, y);
}

} // namespace

// Every recipe: the relations it makes, in order, and the frame they give a child that starts
// at (5, 5, 20 x 10) in a 200 x 100 parent.
TEST(LayoutMode, RecipesTable)
{
    const struct {
        const char* name;
        LayoutMode mode;
        // Offsets are added to the parent's matching edge or centre, so an inset from the bottom
        // or trailing edge is negative. The order counts too, since the lists are compared element
        // by element.
        std::vector<LayoutConstraint> constraints;
        // Whatever a recipe doesn't fix keeps its starting value. centerXOffset(7) gives x = (200
        // - 20) / 2 + 7 = 97 and leaves y at 5; inset(1, 2, 3, 4) runs from x = 3 to 200 - 4 =
        // 196, so it is 193 wide.
        QRect frame;
    } rows[] = {
        {"centerXOffset", LayoutMode::centerXOffset(7), {{A::CenterX, 7}}, {97, 5, 20, 10}},
        {"centerYOffset", LayoutMode::centerYOffset(-6), {{A::CenterY, -6}}, {5, 39, 20, 10}},
        {"width", LayoutMode::width(30), {{A::Width, 30}}, {5, 5, 30, 10}},
        {"height", LayoutMode::height(40), {{A::Height, 40}}, {5, 5, 20, 40}},
        {"insetAll",
         LayoutMode::insetAll(4),
         {{A::Top, 4}, {A::Bottom, -4}, {A::Leading, 4}, {A::Trailing, -4}},
         {4, 4, 192, 92}},
        {"inset",
         LayoutMode::inset(1, 2, 3, 4),
         {{A::Top, 1}, {A::Bottom, -2}, {A::Leading, 3}, {A::Trailing, -4}},
         {3, 1, 193, 97}},
        {"pinX", LayoutMode::pinX(10, 20), {{A::Leading, 10}, {A::Trailing, -20}}, {10, 5, 170, 10}},
        {"pinY", LayoutMode::pinY(8, 8), {{A::Top, 8}, {A::Bottom, -8}}, {5, 8, 20, 84}},
        {"pinTop", LayoutMode::pinTop(12), {{A::Top, 12}}, {5, 12, 20, 10}},
        // The single-edge recipes add their value: a positive one moves past the parent's edge.
        {"pinBottom", LayoutMode::pinBottom(8), {{A::Bottom, 8}}, {5, 98, 20, 10}},
        {"pinLeading", LayoutMode::pinLeading(6), {{A::Leading, 6}}, {6, 5, 20, 10}},
        {"pinTrailing", LayoutMode::pinTrailing(-6), {{A::Trailing, -6}}, {174, 5, 20, 10}},
        {"fill",
         LayoutMode::fill(),
         {{A::Top, 0}, {A::Bottom, 0}, {A::Leading, 0}, {A::Trailing, 0}},
         {0, 0, 200, 100}},
        {"fillX", LayoutMode::fillX(), {{A::Leading, 0}, {A::Trailing, 0}}, {0, 5, 200, 10}},
        {"fillY", LayoutMode::fillY(), {{A::Top, 0}, {A::Bottom, 0}}, {5, 0, 20, 100}},
        {"center", LayoutMode::center(), {{A::CenterX, 0}, {A::CenterY, 0}}, {90, 45, 20, 10}},
        {"centerX", LayoutMode::centerX(), {{A::CenterX, 0}}, {90, 5, 20, 10}},
        {"centerY", LayoutMode::centerY(), {{A::CenterY, 0}}, {5, 45, 20, 10}},
    };
    // A recipe added to or dropped from the table has to change this count as well.
    EXPECT_EQ(std::size(rows), 18u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.mode.constraints(), row.constraints) << row.name;
        // New widgets for each row, because recipes applied to the same child add up and would
        // carry over into the next row's frame.
        QWidget parent;
        parent.resize(200, 100);
        QWidget child(&parent);
        child.setGeometry(5, 5, 20, 10);
        row.mode.apply(&child, &parent);
        EXPECT_EQ(child.geometry(), row.frame) << row.name;
    }
}

TEST(LayoutMode, RecipesCombineAndFollowTheParentsResizes)
{
    QWidget parent;
    parent.resize(300, 200);
    // The disks panel's rows: 40 high, full width, stacked up from the bottom edge.
    QWidget row0, row1;
    // The height comes last in the list, yet it decides where the top edge lands: the bottom is at
    // 200, so y = 200 - 40 = 160. The next row's bottom lies 40 higher, which puts its top at 120.
    addSubview(&parent, &row0, {LayoutMode::pinBottom(0), LayoutMode::fillX(), LayoutMode::height(40)});
    addSubview(&parent, &row1, {LayoutMode::pinBottom(-40), LayoutMode::fillX(), LayoutMode::height(40)});
    EXPECT_EQ(row0.geometry(), QRect(0, 160, 300, 40));
    EXPECT_EQ(row1.geometry(), QRect(0, 120, 300, 40));
    // A hidden widget's resize reaches it when it is shown, as with Qt's own layouts.
    parent.show();
    parent.resize(250, 100);
    // The recipes are not applied again here; the resize alone moves the rows. With the bottom now
    // at 100, the tops are 60 and 20, and the width follows to 250.
    EXPECT_EQ(row0.geometry(), QRect(0, 60, 250, 40));
    EXPECT_EQ(row1.geometry(), QRect(0, 20, 250, 40));

    // A later recipe adds to the earlier ones; a repeated relation replaces its predecessor.
    LayoutMode::height(10).apply(&row0, &parent);
    // Only the height of 40 is replaced. The bottom pin and the full width still hold, so y = 100
    // - 10 = 90.
    EXPECT_EQ(row0.geometry(), QRect(0, 90, 250, 10));
}

TEST(LayoutMode, AddSubviewWithoutRecipesOnlyAdds)
{
    QWidget parent;
    parent.resize(100, 100);
    // On the heap because the parent takes ownership: once added, the child is deleted together
    // with it.
    auto* child = new QWidget;
    child->setGeometry(3, 4, 5, 6);
    addSubview(&parent, child);
    EXPECT_EQ(child->parentWidget(), &parent);
    EXPECT_EQ(child->geometry(), QRect(3, 4, 5, 6));
    // With no relations recorded, the resize must leave the child's frame alone.
    parent.resize(50, 50);
    EXPECT_EQ(child->geometry(), QRect(3, 4, 5, 6));
}

// frameFor works on plain values: the relations, the parent's size and the child's current frame,
// which supplies whatever the relations leave open. In the first case the trailing edge would ask
// for a width of 90, but 30 wins. In the second the trailing edge is at 100 - 50 = 50, left of 80,
// so the width of -30 becomes 0. In the third the centre is at 50, 10 from the leading edge, so
// the width is 20.
TEST(LayoutMode, ConflictsAndNegativeSizes)
{
    // Both edges and a width: the leading edge and the width hold.
    EXPECT_EQ(frameFor({{A::Leading, 10}, {A::Trailing, 0}, {A::Width, 30}}, {100, 100}, {0, 0, 1, 1}),
              QRect(10, 0, 30, 1));
    // Edges that cross give an empty child, never a negative size.
    EXPECT_EQ(frameFor({{A::Leading, 80}, {A::Trailing, -50}}, {100, 100}, {0, 0, 1, 1}).width(), 0);
    // Leading and centre fix the width.
    EXPECT_EQ(frameFor({{A::Leading, 40}, {A::CenterX, 0}}, {100, 100}, {0, 0, 1, 1}), QRect(40, 0, 20, 1));
}

// The digits are read as red, green, blue, then alpha, so "#FF000080" is red at alpha 128. The
// text must be "#" and eight characters. In "#0000FFzz" the run 0000FF is taken as one number, so
// its last byte, FF, lands in alpha and not in blue.
TEST(ColorFromHex, Table)
{
    const struct {
        const char* text;
        std::optional<QColor> colour;
    } rows[] = {
        {"#FF000080", QColor(255, 0, 0, 128)},
        {"#12345678", QColor(0x12, 0x34, 0x56, 0x78)},
        {"#abcdefff", QColor(0xab, 0xcd, 0xef, 0xff)},
        {"FF000080", std::nullopt}, // no "#"
        {"#FF0000", std::nullopt},  // six digits
        {"#FF00000000", std::nullopt},
        {"#zz000000", std::nullopt}, // no digit at all
        {"", std::nullopt},
        // The scan stops at the first non-digit: the leading run is the value.
        {"#0000FFzz", QColor(0, 0, 0, 0xff)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(colorFromHex(row.text), row.colour) << row.text;
}

TEST(Tint, PaintsOpaquePartsAndKeepsAlpha)
{
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(0, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(255, 255, 255, 255));
    image.setPixelColor(2, 0, QColor(0, 0, 0, 0));
    image.setPixelColor(3, 0, QColor(0, 0, 0, 128));
    // ARGB32 stores colours not multiplied by alpha, so the channels can be compared directly
    // whatever format tint returns.
    const QImage out = tint(image, QColor(0, 200, 0)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(out.pixelColor(0, 0), QColor(0, 200, 0, 255));
    EXPECT_EQ(out.pixelColor(1, 0), QColor(0, 200, 0, 255));
    // Only alpha is checked, since a fully transparent pixel has no visible colour.
    EXPECT_EQ(out.pixelColor(2, 0).alpha(), 0);
    EXPECT_EQ(out.pixelColor(3, 0).alpha(), 128);
    // At half alpha, a colour that passes through premultiplied form loses some precision, hence
    // the margin of 2.
    EXPECT_NEAR(out.pixelColor(3, 0).green(), 200, 2);
    EXPECT_EQ(out.pixelColor(3, 0).red(), 0);
}

TEST(BackgroundColour, SetReadAndClear)
{
    QWidget parent;
    parent.resize(20, 20);
    setBackgroundColour(&parent, QColor(Qt::red));
    QWidget child(&parent);
    child.setGeometry(0, 0, 10, 10);
    // The parent is red, but the child has no colour of its own, and an inherited one isn't
    // reported.
    EXPECT_EQ(backgroundColour(&child), std::nullopt);

    setBackgroundColour(&child, QColor(Qt::green));
    EXPECT_EQ(backgroundColour(&child), QColor(Qt::green));
    EXPECT_EQ(pixel(parent, 5, 5), QColor(Qt::green));
    EXPECT_EQ(pixel(parent, 15, 15), QColor(Qt::red));

    setBackgroundColour(&child, std::nullopt);
    EXPECT_EQ(backgroundColour(&child), std::nullopt);
    // Once cleared, the child paints no background, and the parent's red shows through where the
    // green was.
    EXPECT_EQ(pixel(parent, 5, 5), QColor(Qt::red));
}

TEST(TextColour, SetAndUnsetKeepsTheBackground)
{
    QWidget parent;
    // The child has no text colour of its own yet, so it inherits this one. That gives the test a
    // known value to find again after the unset.
    QPalette p = parent.palette();
    p.setColor(QPalette::WindowText, QColor(1, 2, 3));
    parent.setPalette(p);
    QWidget child(&parent);
    setBackgroundColour(&child, QColor(Qt::yellow));
    setTextColour(&child, QColor(Qt::magenta));
    EXPECT_EQ(child.palette().color(QPalette::WindowText), QColor(Qt::magenta));
    setTextColour(&child, std::nullopt);
    EXPECT_EQ(child.palette().color(QPalette::WindowText), QColor(1, 2, 3));
    // Text and background are two roles of the same palette, so clearing one must not reset the
    // whole palette.
    EXPECT_EQ(child.palette().color(QPalette::Window), QColor(Qt::yellow));
}

TEST(BringSubviewToFront, DrawsTheViewLast)
{
    QWidget parent;
    parent.resize(10, 10);
    // Siblings are painted in the order they were added, so b covers a until a is raised.
    QWidget a(&parent), b(&parent);
    for (auto [w, c] : {std::pair{&a, Qt::red}, std::pair{&b, Qt::blue}}) {
        w->setGeometry(0, 0, 10, 10);
        setBackgroundColour(w, QColor(c));
    }
    EXPECT_EQ(pixel(parent, 5, 5), QColor(Qt::blue));
    bringSubviewToFront(&a);
    EXPECT_EQ(pixel(parent, 5, 5), QColor(Qt::red));
    // Raising a widget moves it to the end of its parent's child list, which is also the painting
    // order.
    EXPECT_EQ(parent.children().constLast(), &a);
}

TEST(Borders, StayAtTheirEdges)
{
    QWidget w;
    w.resize(50, 20);
    setBackgroundColour(&w, QColor(Qt::white));
    addRightBorder(&w, QColor(Qt::black), 2);
    addLeftBorder(&w, QColor(Qt::red), 1);
    // Resized after the borders were added, so they have to follow. At 60 wide, the right border
    // of 2 covers columns 58 and 59 over the full height, and the left one covers column 0.
    w.resize(60, 30);
    const QImage image = w.grab().toImage();
    EXPECT_EQ(image.pixelColor(59, 29), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(58, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(57, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(0, 15), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(1, 15), QColor(Qt::white));
}

TEST(FileIcon, PicksTheExtensionsImageElseTheBlankOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each image a different width, so the test can tell them apart.
    const struct {
        // The image name is the extension, or the whole file name when it has no dot, followed by
        // 56 for the small size or 480 for the big one.
        const char* name;
        int width;
    } images[] = {{"blank56", 1}, {"blank480", 2}, {"gz56", 3}, {"README56", 4}, {"pdf480", 5}};
    for (const auto& image : images) {
        QPixmap p(image.width, 1);
        p.fill(Qt::red);
        ASSERT_TRUE(p.save(dir.filePath(QString(image.name) + ".png")));
    }
    FileIcon::useImageFolder(dir.path());
    const struct {
        const char* file;
        bool big;
        int width;
    } rows[] = {
        {"archive.tar.gz", false, 3}, {"archive.tar.gz", true, 2}, {"README", false, 4}, {"notes.txt", false, 1},
        {"report.pdf", true, 5},      {"report.pdf", false, 1},    {"x.", false, 1},     {"../../blank56", false, 1},
    };
    // Only the last extension counts, so "archive.tar.gz" looks for gz. When the wanted size is
    // absent, the blank image of that size is used and not the other size of the same type: big gz
    // gives blank480, width 2, and small pdf gives blank56, width 1.
    for (const auto& row : rows)
        EXPECT_EQ(FileIcon::icon(row.file, row.big).width(), row.width) << row.file << " " << row.big;
    // A name that would leave the image folder is no image.
    EXPECT_TRUE(FileIcon::imageNamed("../blank56").isNull());
    // The folder is set by a static call and so outlasts this test, while dir is removed when the
    // test ends.
    FileIcon::useImageFolder({});
}

TEST(FileExtensions, BuildPathAndTouch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString nested = dir.filePath("a/b/c/file.json");
    // Makes the folders above the last path component but not the file itself, and having nothing
    // left to make counts as success.
    EXPECT_TRUE(buildPathTo(nested));
    EXPECT_TRUE(QFileInfo(dir.filePath("a/b/c")).isDir());
    EXPECT_FALSE(QFileInfo::exists(nested));
    EXPECT_TRUE(buildPathTo(nested)); // exists already

    EXPECT_TRUE(touchFile(nested));
    EXPECT_TRUE(QFileInfo(nested).isFile());
    QFile f(nested);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept");
    f.close();
    // Touching an existing file must not empty it: the four bytes of "kept" are still there.
    EXPECT_TRUE(touchFile(nested));
    EXPECT_EQ(QFileInfo(nested).size(), 4);
    // Touching makes no folders, so buildPathTo has to come first for a path whose folder doesn't
    // exist.
    EXPECT_FALSE(touchFile(dir.filePath("missing/file")));

    // A file where the folder should be.
    EXPECT_TRUE(touchFile(dir.filePath("plain")));
    // "plain" is a file, so no folder can be made beneath it, and the failure is returned.
    EXPECT_FALSE(buildPathTo(dir.filePath("plain/sub/file")));
}

TEST(FileExtensions, ReadRegularFileReadsOnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString small = write("small", "twelve bytes");
    const QString exact = write("exact", QByteArray(16, 'x'));
    const QString over = write("over", QByteArray(17, 'x'));
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(small, dir.filePath("link-to-small")));
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("link-to-zero")));
    ASSERT_TRUE(QFile::link(fifo, dir.filePath("link-to-fifo")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));

    const struct {
        QString path;
        const char* bytes; // nullptr: refused
        const char* reason;
    } rows[] = {
        {small, "twelve bytes", nullptr},
        {dir.filePath("link-to-small"), "twelve bytes", nullptr},
        {exact, "xxxxxxxxxxxxxxxx", nullptr},
        {over, nullptr, "larger than 16 bytes"},
        {fifo, nullptr, "not a regular file"},
        {dir.filePath("link-to-fifo"), nullptr, "not a regular file"},
        {dir.filePath("link-to-zero"), nullptr, "not a regular file"},
        {dir.path(), nullptr, "not a regular file"},
        {dir.filePath("dangling"), nullptr, "No such file or directory"},
    };
    for (const auto& row : rows) {
        const Result<QByteArray> got = readRegularFile(row.path, 16);
        if (row.bytes) {
            ASSERT_TRUE(got.ok()) << row.path.toStdString() << ": " << got.error().message.toStdString();
            EXPECT_EQ(got.value(), QByteArray(row.bytes));
        } else {
            ASSERT_FALSE(got.ok()) << row.path.toStdString();
            EXPECT_TRUE(got.error().message.contains(row.path)) << got.error().message.toStdString();
            EXPECT_TRUE(got.error().message.contains(row.reason)) << got.error().message.toStdString();
        }
    }
}
