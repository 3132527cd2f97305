#pragma once

// The program's own look (style, palette, font, style sheet) for a test about sizes; the former
// look comes back when it goes, so the other tests of the process keep the plain one.

#include "core/theme/app_theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace nidora::test {

class InstalledTheme {
public:
    InstalledTheme()
        : style_(QApplication::style()->name()), palette_(QApplication::palette()), font_(QApplication::font()),
          sheet_(qApp->styleSheet()) {
        AppTheme::install(*qApp);
    }
    ~InstalledTheme() {
        qApp->setStyleSheet(sheet_);
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }
    InstalledTheme(const InstalledTheme&) = delete;
    InstalledTheme& operator=(const InstalledTheme&) = delete;

private:
    QString style_;
    QPalette palette_;
    QFont font_;
    QString sheet_;
};

} // namespace nidora::test
