#include "features/ksh/ksh_report_screen.h"

#include "core/theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace nidora {

KshReportScreen::KshReportScreen(AppState&, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kshReportScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("KSH korcsoport"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(24);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* note = new QLabel(QStringLiteral("Ez az oldal a program egy későbbi változatában készül el."), this);
    note->setTextFormat(Qt::PlainText);
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, AppTheme::light().mutedText());
    note->setPalette(palette);
    layout->addWidget(note);
    layout->addStretch(1);
}

} // namespace nidora
