/*
 * Declares the tab that lists a journal's schedules as cards: setContext supplies the data, while
 * openEditor and remove write changes and then ask for a reload.
 */
#pragma once

#include "features/group_journal/journal_tab.h"
#include "features/group_journal/models/schedule_row_item.h"

class QVBoxLayout;

namespace nidora {

class Button;

// Tab "III. Napirend": seasonal schedules of the group and individual ones under twelve months.
class JournalScheduleTab : public JournalTab {
    Q_OBJECT

public:
    JournalScheduleTab(AppState& state, Reload reload, QWidget* parent = nullptr);

    void setContext(const JournalContext& context) override;

    static std::vector<ScheduleRowItem> seasonalTemplate();
    static std::vector<ScheduleRowItem> infantTemplate();
    static QString cardTitle(const db::GroupSchedule& schedule);

    // Null, like the infant button, if the user had no right to edit when the tab was constructed.
    Button* newSeasonalButton() const { return seasonal_; }
    Button* newInfantButton() const { return infant_; }
    QList<QWidget*> cards() const;

    // The flag is ignored when a record is given.
    QCoro::Task<void> openEditor(std::optional<db::GroupSchedule> existing, bool infantTemplate = false);
    QCoro::Task<void> remove(QString scheduleId);

private:
    void rebuild();

    Button* seasonal_ = nullptr;
    Button* infant_ = nullptr;
    QVBoxLayout* list_ = nullptr;
};

} // namespace nidora
