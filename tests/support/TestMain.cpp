// The main of every Qt test suite: a throwaway home, then a QApplication (offscreen unless the
// suite's environment says otherwise), then GoogleTest.
#include "support/TestHome.h"

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    kolvo::test::TestHome::install();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName("vestrel");
    QApplication::setApplicationName("Kolvo");
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
