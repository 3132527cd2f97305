#include <QGuiApplication>
#include <QLocale>
#include <gtest/gtest.h>

// The main of the core tests: an event loop for the coroutines and the Hungarian default locale,
// without the widget stack (the widget tests have their own main in ui/). A QGuiApplication, on the
// offscreen platform, because the documents' builders lay text out with fonts.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    return RUN_ALL_TESTS();
}
