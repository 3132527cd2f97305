#pragma once

#include "core/widgets/placeholder_page.h"

namespace nidora {

class AppState;

// Page of the shell: institution data, users, backups and the audit log. For now only its title.
class SettingsScreen : public PlaceholderPage {
    Q_OBJECT

public:
    explicit SettingsScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
