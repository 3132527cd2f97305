#include "features/enrollment_book/enrollment_book_screen.h"

namespace nidora {

EnrollmentBookScreen::EnrollmentBookScreen(AppState&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("enrollmentBookScreen"), QStringLiteral("Felvételi könyv"), parent) {}

} // namespace nidora
