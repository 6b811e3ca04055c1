// The terminal core stands alone: its test binary maps no Qt library.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

TEST(TerminalCore, LinksNoQtLibrary)
{
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.is_open());
    std::string line;
    int lines = 0;
    while (std::getline(maps, line)) {
        ++lines;
        EXPECT_EQ(line.find("libQt"), std::string::npos) << line;
    }
    EXPECT_GT(lines, 0);
}

} // namespace
