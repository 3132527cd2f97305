#include "core/theme/app_theme.h"
#include "core/window/app_entry.h"
#include "core/window/window_close_guard.h"
#include "core/widgets/card.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// Stand-in content until the start-up (database, sign-in, shell) moves in here.
QWidget* makeStartingView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* outer = new QVBoxLayout(view);
    outer->addStretch(1);
    auto* card = new nidora::Card(view);
    card->setFixedWidth(420);
    card->contentLayout()->setContentsMargins(32, 32, 32, 32);
    card->contentLayout()->setSpacing(16);
    auto* brand = new QLabel(card);
    QPixmap logo(QStringLiteral(":/assets/brand/nidora_logo.png"));
    logo.setDevicePixelRatio(logo.height() / 64.0);
    brand->setPixmap(logo);
    brand->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(QStringLiteral("Nidora indul…"), card);
    text->setAlignment(Qt::AlignCenter);
    QFont font = text->font();
    font.setPixelSize(18);
    text->setFont(font);
    card->contentLayout()->addWidget(brand);
    card->contentLayout()->addWidget(text);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return view;
}

} // namespace

extern "C" NIDORA_APP_EXPORT int nidora_app_start(QWidget* hostWindow, nidora::WindowCloseChannel* channel, int,
                                                  char**)
{
    if (hostWindow == nullptr || qApp == nullptr)
        return 1;
    // Nothing may unwind into the host through the C boundary.
    try {
        nidora::AppTheme::install(*qApp);
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/brand/ormela_logo.png")));
        nidora::WindowCloseGuard::setChannel(channel);

        auto* layout = new QVBoxLayout(hostWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(makeStartingView(hostWindow));
        return 0;
    } catch (...) {
        return 1;
    }
}
