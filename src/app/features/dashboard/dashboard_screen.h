#pragma once

#include "core/widgets/placeholder_page.h"

namespace nidora {

class AppState;

// Page of the shell: the overview of the register. For now only its title.
class DashboardScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit DashboardScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
