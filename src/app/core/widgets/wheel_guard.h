#pragma once

class QCoreApplication;

namespace nidora {

// A dropdown, spin box or slider changes its value by the wheel only once the user gave it the
// focus (a click or Tab); until then the wheel goes on to what is around it, so scrolling a form
// past a field never changes the field. Such widgets no longer take the focus from the wheel.
// AppTheme::install installs it for the whole program.
void installWheelGuard(QCoreApplication& application);

} // namespace nidora
