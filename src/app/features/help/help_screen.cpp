#include "features/help/help_screen.h"

namespace nidora {

HelpScreen::HelpScreen(AppState&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("helpScreen"), QStringLiteral("Súgó"), parent) {}

} // namespace nidora
