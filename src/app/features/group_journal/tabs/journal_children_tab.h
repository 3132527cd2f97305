#pragma once

#include "features/group_journal/journal_tab.h"

class QVBoxLayout;

namespace nidora {

class Button;
class FormDialog;
class SegmentedSelector;
struct ChildSummary;

// Tab "I. Gyermekek": the journal's children with their pedagogical data; takes children over
// from the register, edits an entry and removes one.
class JournalChildrenTab : public JournalTab {
    Q_OBJECT

public:
    JournalChildrenTab(AppState& state, Reload reload, QWidget* parent = nullptr);

    void setContext(const JournalContext& context) override;

    int filter() const { return filter_; }
    SegmentedSelector* filterSelector() const { return selector_; }
    Button* addButton() const { return add_; }
    // The shown cards, one per listed child (object name "childCard").
    QList<QWidget*> cards() const;

    QCoro::Task<void> addFromRegister();
    QCoro::Task<void> editEntry(GroupJournalChildView view);
    QCoro::Task<void> removeEntry(GroupJournalChildView view);

private:
    void rebuild();

    int filter_ = 0;
    SegmentedSelector* selector_ = nullptr;
    Button* add_ = nullptr;
    QVBoxLayout* list_ = nullptr;
};

} // namespace nidora
