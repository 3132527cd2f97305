#pragma once

#include "core/widgets/placeholder_page.h"

namespace nidora {

class AppState;

// Page of the shell: the admission application of the selected child. For now only its title.
class EnrollmentApplicationScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit EnrollmentApplicationScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
