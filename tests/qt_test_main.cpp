#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The offscreen platform with one screen of a small laptop: 1366 x 768
    // less a panel, at 96 DPI.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" PROGNOVIK_OFFSCREEN_SCREEN);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
