#include "features/agreement/agreement_screen.h"

namespace nidora {

AgreementScreen::AgreementScreen(AppState&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("agreementScreen"), QStringLiteral("Megállapodás"), parent) {}

} // namespace nidora
