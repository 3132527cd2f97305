#pragma once

#include "features/group_journal/journal_tab.h"

#include <optional>

class QHBoxLayout;
class QListWidget;
class QVBoxLayout;

namespace nidora {

class Button;
class SegmentedSelector;

// Tab "II. Gondozási sorrend": each educator's care order in dated versions, never edited in
// place. The first version of the slot is the current one.
class JournalCareOrderTab : public JournalTab {
    Q_OBJECT

public:
    JournalCareOrderTab(AppState& state, Reload reload, QWidget* parent = nullptr);

    void setContext(const JournalContext& context) override;

    qint64 educatorSlot() const { return slot_; }
    void setEducatorSlot(qint64 slot);
    // The versions of the shown slot, in order; the shown one.
    std::vector<db::CareOrderVersion> versions() const;
    std::optional<db::CareOrderVersion> shownVersion() const;
    void pick(const QString& versionId);

    SegmentedSelector* educatorSelector() const { return selector_; }
    Button* newButton() const { return new_; }
    Button* copyButton() const { return copy_; }
    QListWidget* history() const { return history_; }

    QCoro::Task<void> openEditor(std::optional<db::CareOrderVersion> base);
    QCoro::Task<void> deleteShown();

private:
    void rebuild();

    qint64 slot_ = 1;
    std::optional<QString> picked_;
    SegmentedSelector* selector_ = nullptr;
    Button* copy_ = nullptr;
    Button* new_ = nullptr;
    QWidget* emptyText_ = nullptr;
    QWidget* panes_ = nullptr;
    QListWidget* history_ = nullptr;
    QVBoxLayout* detail_ = nullptr;
};

} // namespace nidora
