#pragma once

// Mouse and key input for widget tests, through QTest.

#include <QString>
#include <QTest>
#include <QWidget>

namespace nidora::test {

// A left click at `at`, by default the middle of the widget.
inline void click(QWidget* widget, QPoint at = QPoint()) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// A key press and release, optionally carrying text.
inline void keyClick(QWidget* widget, Qt::Key key, const QString& text = {}) {
    QTest::sendKeyEvent(QTest::Click, widget, key, text, Qt::NoModifier);
}

// Types `text` one character at a time, each as a key event that carries the character and no key
// code. Not QTest::keyClicks: it aborts on a letter outside ASCII ("ő"), and it turns a space into
// the space key, which some widgets take as a command (the date field opens its picker).
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar ch : text) keyClick(widget, Qt::Key_unknown, QString(ch));
}

} // namespace nidora::test
