#include "features/enrollment/enrollment_application_screen.h"

namespace nidora {

EnrollmentApplicationScreen::EnrollmentApplicationScreen(AppState&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("enrollmentApplicationScreen"), QStringLiteral("Felvételi kérelem"), parent) {}

} // namespace nidora
