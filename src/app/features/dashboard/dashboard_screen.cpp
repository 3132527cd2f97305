#include "features/dashboard/dashboard_screen.h"

namespace nidora {

DashboardScreen::DashboardScreen(AppState&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("dashboardScreen"), QStringLiteral("Főlap"), parent) {}

} // namespace nidora
