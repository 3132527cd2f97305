#include "features/group_journal/group_journal_screen.h"

namespace nidora {

GroupJournalScreen::GroupJournalScreen(AppState&, QWidget* parent)
    : PlaceholderPage(QStringLiteral("groupJournalScreen"), QStringLiteral("Csoportnapló & Napi"), parent) {}

} // namespace nidora
