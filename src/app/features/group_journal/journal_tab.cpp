/*
 * Gives journal tabs their default behaviour: leaving is allowed at once, and tasks run with the
 * tab as anchor for errors.
 */
#include "features/group_journal/journal_tab.h"

#include "core/providers/app_state.h"
#include "features/group_journal/journal_task.h"

namespace nidora {

JournalTab::JournalTab(AppState& state, Reload reload, QWidget* parent)
    : QWidget(parent), state_(state), reload_(std::move(reload)) {}

QCoro::Task<bool> JournalTab::confirmLeave() {
    co_return true;
}

void JournalTab::changed() {
    // The tick is bumped before the reload; an empty reload_ is skipped.
    state_.dataRefreshTick().bump();
    if (reload_) reload_();
}

void JournalTab::start(QCoro::Task<void> task) {
    startJournalTask(this, std::move(task));
}

} // namespace nidora
