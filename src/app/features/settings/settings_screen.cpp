#include "features/settings/settings_screen.h"

namespace nidora {

SettingsScreen::SettingsScreen(AppState&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("settingsScreen"), QStringLiteral("Beállítások & Audit"), parent) {}

} // namespace nidora
