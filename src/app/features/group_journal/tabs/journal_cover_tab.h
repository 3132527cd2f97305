#pragma once

#include "features/group_journal/journal_tab.h"
#include "features/group_journal/logic/cover_form.h"

#include <array>
#include <functional>

class QComboBox;
class QCheckBox;

namespace nidora {

class Button;

// Tab "Nyitó • IV. Indító • IX. Zárás": the journal record itself. The form is refilled only
// when another journal comes or the stored one changed; then fields the user changed stay.
class JournalCoverTab : public JournalTab {
    Q_OBJECT

public:
    JournalCoverTab(AppState& state, Reload reload, QWidget* parent = nullptr);

    void setContext(const JournalContext& context) override;

    QWidget* field(cover_form::Field f) const { return editors_[std::size_t(f)].widget; }
    cover_form::Values values() const;
    Button* saveButton() const { return saveTop_; }
    Button* bottomSaveButton() const { return saveBottom_; }
    bool isBusy() const { return busy_; }

    QCoro::Task<void> save();

private:
    struct Editor {
        QWidget* widget = nullptr;
        std::function<std::optional<QString>()> get;
        std::function<void(const std::optional<QString>&)> set;
    };
    void setValues(const cover_form::Values& values);
    void refreshNurseries();

    std::array<Editor, cover_form::FieldCount> editors_;
    cover_form::Values lastCopied_;
    std::optional<QString> copiedId_;
    std::optional<QString> copiedUpdatedAt_;
    std::optional<QString> nurseryId_;
    QComboBox* nursery_ = nullptr;
    Button* saveTop_ = nullptr;
    Button* saveBottom_ = nullptr;
    bool busy_ = false;
};

} // namespace nidora
