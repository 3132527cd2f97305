#include <QApplication>
#include <QLocale>
#include <QThreadPool>
#include <gtest/gtest.h>

// The main of the widget tests: one QApplication on the offscreen platform, so widget tests and
// coroutine tests (which need an event loop) share the same main.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    const int result = RUN_ALL_TESTS();
    // The pool's threads end before the process does, so the libraries free their per-thread state
    // (OpenSSL's error queue) instead of leaving it to the leak check.
    QThreadPool::globalInstance()->waitForDone(30000);
    return result;
}
