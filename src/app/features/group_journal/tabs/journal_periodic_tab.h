#pragma once

#include "features/group_journal/journal_tab.h"

class QVBoxLayout;

namespace nidora {

class Button;
class SegmentedSelector;

// Tab "VI–VIII.": group meetings (or self-reflection in a mini nursery), family contacts and
// official visits, one section at a time.
class JournalPeriodicTab : public JournalTab {
    Q_OBJECT

public:
    JournalPeriodicTab(AppState& state, Reload reload, QWidget* parent = nullptr);

    void setContext(const JournalContext& context) override;

    QString section() const { return section_; }
    void setSection(const QString& section);
    SegmentedSelector* sectionSelector() const { return selector_; }
    Button* newButton() const { return new_; }
    QList<QWidget*> cards() const;

    QCoro::Task<void> openEditor(std::optional<db::GroupPeriodicRecord> existing);
    QCoro::Task<void> remove(QString recordId);

private:
    void rebuild();

    QString section_;
    SegmentedSelector* selector_ = nullptr;
    Button* new_ = nullptr;
    QVBoxLayout* list_ = nullptr;
};

} // namespace nidora
