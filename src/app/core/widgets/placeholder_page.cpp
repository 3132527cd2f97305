/*
 * Fills a page with a heading and a muted note, stacked from the top. Everything is built in the
 * constructor, and the page keeps no state of its own; the labels are its children and go with it.
 */
#include "core/widgets/placeholder_page.h"

#include "core/theme/app_theme.h"
#include "core/widgets/plain_label.h"

#include <QVBoxLayout>

namespace nidora {

PlaceholderPage::PlaceholderPage(const QString& objectName, const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    const AppTheme& theme = AppTheme::light();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(8);
    QLabel* heading = plainLabel(title, this, 24, QFont::Bold, theme.colors().onSurface);
    heading->setObjectName(QStringLiteral("pageTitle"));
    layout->addWidget(heading);
    layout->addWidget(plainLabel(QStringLiteral("Ez az oldal a program egy későbbi változatában készül el."), this, 14,
                                 QFont::Normal, theme.mutedText()));
    // Takes up the spare height, so the two labels stay at the top instead of spreading over the
    // page.
    layout->addStretch(1);
}

} // namespace nidora
