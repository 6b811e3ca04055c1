// The coalesced redraw: how feeds, the refresh timer and the invalidated bands relate.
#include "TerminalViewFixture.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kolvo::test {
namespace {

QTimer* refreshTimer(TerminalView& view)
{
    return view.findChild<QTimer*>(QStringLiteral("refreshTimer"));
}

TEST(TerminalViewCadence, SmokeFeedsAndDraws)
{
    auto view = makeView(20, 5);
    view->feed(std::string_view(
        "hello \x1b[1;31mbold red\x1b[0m \x1b[4munder\x1b[0m \x1b[7minv\x1b[0m 中文 é\r\n\x1b[42mgreen bg\x1b[0m"));
    flushRefresh(*view);
    const QImage image = view->grab().toImage();
    EXPECT_FALSE(image.isNull());
    if (qEnvironmentVariableIsSet("KOLVO_SMOKE_PNG"))
        image.save(qEnvironmentVariable("KOLVO_SMOKE_PNG"));
    EXPECT_EQ(view->getTerminal().cols, 20);
    EXPECT_EQ(view->getTerminal().rows, 5);
}

} // namespace
} // namespace kolvo::test
