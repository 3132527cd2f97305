#pragma once

#include "core/utils/record_save_session.h"
#include "features/agreement/agreement_fee_dialog.h"
#include "features/agreement/logic/agreement_logic.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

namespace nidora {

class AppState;
class Button;
class Card;
class ChildPresenceBanner;
class FlowLayout;
class IconButton;
class HuDateField;

// Page of the shell: the care agreement of the selected child. The header card with the child's key
// data, the acting guardians, the care start and status form, the fee records and the agreement's
// printable documents. The care form keeps its edits across re-reads of the same child and saves
// against the child's updatedAt it was filled from, so a change saved elsewhere meanwhile ends in
// the conflict dialog instead of being overwritten.
class AgreementScreen : public QWidget {
    Q_OBJECT
public:
    explicit AgreementScreen(AppState& state, QWidget* parent = nullptr);
    ~AgreementScreen() override;

    // How an agreement save ended; the built documents print after anything but a failure.
    enum class SaveOutcome { Saved, Reloaded, Cancelled, Failed, Skipped };

    const agreement::AgreementForm& form() const { return form_; }
    bool isSaving() const { return session_->isSaving(); }
    // The fee dialog while it is open, else null.
    AgreementFeeDialog* feeDialog() const { return feeDialog_; }

    // The agreement save on the aggregate shown; a second call while one runs does nothing, and a
    // form that holds what is stored is not written.
    QCoro::Task<SaveOutcome> saveAgreementMeta();
    // The documents by their template id, or the two built parts.
    QCoro::Task<void> printAgreementPart(agreement::AgreementDocument::Kind kind);
    QCoro::Task<void> openTemplated(QString templateId);

Q_SIGNALS:
    // The page was laid out again with a landed aggregate (tests, benchmarks).
    void rendered();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Page { Loading, Failed, Empty, Content };

    void follow();
    void rebuild();
    void render();
    void fitContent();
    void buildHeader();
    void renderHeader();
    void renderGuardians();
    void renderCareTab();
    void renderFees();
    QWidget* buildCareTab();
    Card* buildDeclarationsCard();
    Card* buildDocumentsCard();
    Button* documentButton(QWidget* parent, const QString& icon, const QString& text, int variant,
                           const QString& templateId, const QString& objectName);

    std::vector<db::Nursery> nurseriesOrEmpty();
    // The save as the button and the shell's leave dialog run it.
    QCoro::Task<void> saveAndForget();

    void markDirty();
    void clearDirty();
    void discardChanges();

    QCoro::Task<void> toggleGuardian(QString guardianId, bool acts);
    void openFeeDialog(std::optional<db::FeeRecord> existing);
    QCoro::Task<void> saveFee(std::optional<db::FeeRecord> existing, AgreementFeeDialog::Values values);
    QCoro::Task<void> deleteFee(db::FeeRecord fee);
    void showFailure(const QString& prefix, const QString& message);

    AppState& state_;
    bool following_ = false;
    bool rendered_ = false;
    RecordSaveSession* session_ = nullptr; // one save at a time, and what waits for it
    std::optional<ChildAggregate> current_;
    agreement::AgreementForm form_;
    int vat_ = 27;

    QStackedWidget* stack_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* error_ = nullptr;
    // A failed re-read over a form with unsaved edits, told above the page.
    QWidget* readFailureBox_ = nullptr;
    QLabel* readFailure_ = nullptr;
    ChildPresenceBanner* banner_ = nullptr;
    Card* headerCard_ = nullptr;
    Card* declarationsCard_ = nullptr;
    Card* documentsCard_ = nullptr;
    QTabWidget* tabs_ = nullptr;

    // The page's parts are made once and refilled on every render.
    struct MetaPillParts {
        QWidget* box = nullptr;
        QLabel* icon = nullptr;
        QLabel* label = nullptr;
        QLabel* value = nullptr;
        QString iconName;
    };
    struct HeaderParts {
        QLabel* name = nullptr;
        QLabel* badge = nullptr;
        QLabel* status = nullptr;
        QWidget* readOnly = nullptr;
        QWidget* unsaved = nullptr;
        Button* save = nullptr;
        bool saveShownDirty = false;
        QWidget* data = nullptr;
        FlowLayout* dataFlow = nullptr;
        std::vector<MetaPillParts> pills;
    } header_;
    struct GuardianRow {
        QWidget* divider = nullptr;
        QWidget* row = nullptr;
        QLabel* title = nullptr;
        QLabel* line = nullptr;
        QCheckBox* tick = nullptr;
    };
    QLabel* noGuardians_ = nullptr;
    QWidget* guardiansList_ = nullptr;
    std::vector<GuardianRow> guardianRows_;
    struct FeeRow {
        QWidget* divider = nullptr;
        QWidget* row = nullptr;
        QLabel* summary = nullptr;
        QLabel* details = nullptr;
        IconButton* edit = nullptr;
        IconButton* remove = nullptr;
    };
    Button* feeAdd_ = nullptr;
    QLabel* noFees_ = nullptr;
    QWidget* feesList_ = nullptr;
    std::vector<FeeRow> feeRows_;

    HuDateField* careStart_ = nullptr;
    HuDateField* plannedEnd_ = nullptr;
    QComboBox* nurseryBox_ = nullptr;
    QComboBox* statusBox_ = nullptr;
    QLabel* choiceLines_[3] = {};
    QStringList nurseryItems_; // what the nursery box was filled with

    QPointer<AgreementFeeDialog> feeDialog_;
};

} // namespace nidora
