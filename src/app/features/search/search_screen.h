#pragma once

#include "core/widgets/placeholder_page.h"

namespace nidora {

class AppState;

// Page of the shell: the child list with its filters. For now only its title.
class SearchScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit SearchScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
