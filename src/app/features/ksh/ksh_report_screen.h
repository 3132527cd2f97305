#pragma once

#include "core/widgets/placeholder_page.h"

namespace nidora {

class AppState;

// Page of the shell: the age-group statistics. For now only its title.
class KshReportScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit KshReportScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
