#pragma once

#include "core/widgets/placeholder_page.h"

namespace nidora {

class AppState;

// Page of the shell: the group journals and daily sheets. For now only its title.
class GroupJournalScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit GroupJournalScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
