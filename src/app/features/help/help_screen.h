#pragma once

#include "core/widgets/placeholder_page.h"

namespace nidora {

class AppState;

// Page of the shell: the user guide. For now only its title.
class HelpScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit HelpScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
