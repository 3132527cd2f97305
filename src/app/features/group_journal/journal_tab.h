#pragma once

#include "core/database/tables.h"
#include "features/group_journal/models/group_journal_child_view.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace nidora {

class AppState;

// The four lists of one journal, read together.
struct JournalParts {
    QString journalId;
    std::vector<GroupJournalChildView> children;
    std::vector<db::CareOrderVersion> careOrders;
    std::vector<db::GroupSchedule> schedules;
    std::vector<db::GroupPeriodicRecord> periodicRecords;
};

// What the screen hands to every tab: the selected journal with the lists loaded for it.
struct JournalContext {
    db::GroupJournal journal;
    QString nurseryName;                // "–" when none
    std::vector<db::Nursery> nurseries; // empty while they are read
    std::shared_ptr<const JournalParts> parts;
};

// A tab of the journal screen. It is made when it is shown and takes every later re-read
// through setContext, keeping its own state (date, educator, filter, section, picked version,
// unsaved inputs).
class JournalTab : public QWidget {
    Q_OBJECT

public:
    using Reload = std::function<void()>;

    JournalTab(AppState& state, Reload reload, QWidget* parent = nullptr);

    virtual void setContext(const JournalContext& context) = 0;
    const JournalContext& context() const { return context_; }

    // Edits the tab would drop when it is left (another tab, another journal).
    virtual bool hasUnsavedChanges() const { return false; }
    // True when the tab may be left; a tab with unsaved edits asks about them first.
    virtual QCoro::Task<bool> confirmLeave();

protected:
    // After a change of this tab: the refresh tick, then the screen's reload.
    void changed();
    // Runs `task` from a click; a failure shows as "Hiba: " and its message.
    void start(QCoro::Task<void> task);

    AppState& state_;
    Reload reload_;
    JournalContext context_;
};

} // namespace nidora
