#pragma once

#include "core/widgets/placeholder_page.h"

namespace nidora {

class AppState;

// Page of the shell: the yearly enrollment book. For now only its title.
class EnrollmentBookScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit EnrollmentBookScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
