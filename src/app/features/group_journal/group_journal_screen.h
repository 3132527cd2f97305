#pragma once

#include <QWidget>

namespace nidora {

class AppState;

// Page of the shell: the group journals and daily sheets. For now only its title.
class GroupJournalScreen : public QWidget {
    Q_OBJECT

public:
    explicit GroupJournalScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
