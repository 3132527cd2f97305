#pragma once

#include "core/widgets/placeholder_page.h"

namespace nidora {

class AppState;

// Page of the shell: the care agreement of the selected child. For now only its title.
class AgreementScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit AgreementScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
