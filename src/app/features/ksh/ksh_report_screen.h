#pragma once

#include <QWidget>

namespace nidora {

class AppState;

// Page of the shell: the age-group statistics. For now only its title.
class KshReportScreen : public QWidget {
    Q_OBJECT

public:
    explicit KshReportScreen(AppState& state, QWidget* parent = nullptr);
};

} // namespace nidora
