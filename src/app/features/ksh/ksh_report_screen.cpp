#include "features/ksh/ksh_report_screen.h"

namespace nidora {

KshReportScreen::KshReportScreen(AppState&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("kshReportScreen"), QStringLiteral("KSH korcsoport"), parent) {}

} // namespace nidora
