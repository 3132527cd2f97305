#pragma once

#include "core/database/tables.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

namespace nidora {

class AppState;
namespace settingsui {
class LoadStateView;
}

// "Bölcsődék törzslistája": the sites the records refer to; add, edit and soft delete.
class NurseriesTab : public QWidget {
    Q_OBJECT

public:
    NurseriesTab(AppState& state, QWidget* parent = nullptr);

    QCoro::Task<void> openNurseryDialog(std::optional<db::Nursery> existing = std::nullopt);
    QCoro::Task<void> deleteNursery(db::Nursery nursery);

private:
    void refresh();

    AppState& state_;
    settingsui::LoadStateView* list_;
};

} // namespace nidora
