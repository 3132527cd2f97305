#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

// The main of the widget tests: one QApplication on the offscreen platform, so widget tests and
// coroutine tests (which need an event loop) share the same main.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    return RUN_ALL_TESTS();
}
