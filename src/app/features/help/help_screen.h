#pragma once

#include <QWidget>

namespace nidora {

class AppState;

// Page of the shell: the user guide. For now only its title.
class HelpScreen : public QWidget {
    Q_OBJECT

public:
    explicit HelpScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
