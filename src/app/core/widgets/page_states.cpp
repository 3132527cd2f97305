/*
 * Builds the widgets a screen shows while loading or after a failed read. Each function returns a
 * widget owned by the given parent and findable by its object name; the two text widgets start
 * empty, so the caller fills them in when there is something to tell.
 */
#include "core/widgets/page_states.h"

#include "core/theme/app_theme.h"
#include "core/widgets/plain_label.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace nidora {

QWidget* makeLoadingPage(QWidget* parent, const QString& progressObjectName) {
    auto* loading = new QWidget(parent);
    auto* layout = new QVBoxLayout(loading);
    auto* progress = new QProgressBar(loading);
    progress->setObjectName(progressObjectName);
    // Equal ends of 0 switch QProgressBar to its busy animation, as the length of the read is not
    // known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(220);
    layout->addStretch(1);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return loading;
}

QLabel* makeErrorPage(QWidget* parent, const QString& objectName) {
    QLabel* error = plainLabel(QString(), parent, 14, QFont::Normal, AppTheme::light().colors().error);
    error->setObjectName(objectName);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    return error;
}

QLabel* makeFailureStrip(QWidget* parent, const QString& objectName) {
    const StateColors& look = AppTheme::light().colors().errorState;
    auto* strip = new QLabel(parent);
    strip->setObjectName(objectName);
    strip->setTextFormat(Qt::PlainText);
    strip->setWordWrap(true);
    // The #name selector ties the rule to this label alone, so objectName must also be a valid
    // style sheet identifier.
    strip->setStyleSheet(
        QStringLiteral("QLabel#%1 { background: %2; color: %3; border: 1px solid %4; "
                       "border-radius: 8px; padding: 8px 12px; margin-bottom: 10px; font-size: 13px; }")
            .arg(objectName, cssColor(look.container), cssColor(look.content), cssColor(look.outline)));
    // An explicit hide is needed: otherwise the strip would appear together with its parent.
    strip->hide();
    return strip;
}

} // namespace nidora
