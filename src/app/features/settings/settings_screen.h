#pragma once

#include <QWidget>

namespace nidora {

class AppState;

// Page of the shell: institution data, users, backups and the audit log. For now only its title.
class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    explicit SettingsScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
