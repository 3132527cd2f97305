#pragma once

#include "core/repositories/nidora_repository.h"
#include "core/utils/record_save_session.h"
#include "features/enrollment/logic/application_record.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

namespace nidora {

class AppState;
class Button;
class ChildPresenceBanner;
class HuDateField;
class IconButton;

// Page of the shell: the admission application of the selected child. One form over the child's
// data, the planned admission and the reasons, saved together; guardians are saved one by one in
// their dialog. Fields are refilled from storage when another child is selected or, while nothing
// is unsaved, when the data changes; unsaved edits are registered with the shell as
// "Felvételi kérelem".
class EnrollmentApplicationScreen : public QWidget {
    Q_OBJECT

public:
    enum Tab { GuardiansTab, AdmissionTab, ReasonsTab };

    explicit EnrollmentApplicationScreen(AppState& state, QWidget* parent = nullptr);
    ~EnrollmentApplicationScreen() override;

    bool isDirty() const { return dirty_; }
    const std::optional<ChildAggregate>& currentAggregate() const { return aggregate_; }
    // What the fields hold now.
    ApplicationFormValues formValues() const;
    const RecordSaveSession& saveSession() const { return *session_; }
    QTabWidget* tabs() const { return tabs_; }

    // The header's actions; each catches its failures and tells them in the snackbar.
    QCoro::Task<void> saveAll();
    QCoro::Task<void> deleteChild();
    QCoro::Task<void> printApplication();
    QCoro::Task<void> printAppendix();
    QCoro::Task<void> pickStreet();
    QCoro::Task<void> openGuardianDialog(std::optional<db::LegalGuardian> existing);
    QCoro::Task<void> deleteGuardian(db::LegalGuardian guardian);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class SaveOutcome { Finished, Overwrite };

    void buildContent(QWidget* content);
    QWidget* buildDataCard(QWidget* parent);
    QWidget* buildAdmissionTab(QWidget* parent);
    QWidget* buildReasonsTab(QWidget* parent);

    void startWatching();
    void rebuild();
    void populateFrom(const ChildAggregate& aggregate, int tick);
    void fillFields(const ApplicationFormValues& values);
    void markDirty();
    void clearDirty();
    void resetLoaded();
    void onTextChanged();
    void onTajEdited(const QString& text);

    void refreshHeader();
    void refreshTaj();
    void refreshGender();
    void refreshNurseries();
    void refreshReasons();
    void refreshGuardians();
    void refreshTabTitles();
    void applyPermissions();

    QCoro::Task<SaveOutcome> saveOnce(bool forceOverwrite);
    static QCoro::Task<void> saveFromShell(QPointer<EnrollmentApplicationScreen> self);
    void start(QCoro::Task<void> task);
    void tellFailure(const QString& prefix, const std::exception_ptr& error);
    QString composeChildAddress() const;

    AppState& state_;
    RecordSaveSession* session_ = nullptr;
    bool watching_ = false;

    // Form state.
    std::optional<ChildAggregate> aggregate_;
    std::optional<QString> loadedChildId_;
    int loadedTick_ = -1;
    bool populating_ = false;
    bool dirty_ = false;
    ApplicationFormValues values_; // the plain values and reasons; the texts live in the inputs

    // Page frame.
    QStackedWidget* body_ = nullptr;
    QLabel* error_ = nullptr;
    // A failed re-read over a form with unsaved edits, told above the form.
    QLabel* readFailure_ = nullptr;
    ChildPresenceBanner* banner_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* readOnlyChip_ = nullptr;
    Button* printButton_ = nullptr;
    Button* appendixButton_ = nullptr;
    QWidget* unsavedChip_ = nullptr;
    Button* saveButton_ = nullptr;
    IconButton* deleteButton_ = nullptr;
    QTabWidget* tabs_ = nullptr;

    // Inputs: the sixteen single-line texts by ApplicationFormValues::Text, the pickup text apart.
    std::array<QLineEdit*, ApplicationFormValues::TextCount> edits_{};
    QPlainTextEdit* pickup_ = nullptr;
    QLabel* tajError_ = nullptr;
    QAction* tajIcon_ = nullptr;
    QComboBox* gender_ = nullptr;
    HuDateField* birthDate_ = nullptr;
    HuDateField* registeredDate_ = nullptr;
    HuDateField* plannedStart_ = nullptr;
    std::array<QComboBox*, 3> choices_{};
    std::vector<QString> choiceIds_; // the nursery id of each dropdown item after the first
    std::vector<IconButton*> fieldButtons_;
    QVBoxLayout* reasonsLayout_ = nullptr;
    std::vector<QCheckBox*> reasonBoxes_;
    std::vector<QString> reasonBoxIds_;
    QScrollArea* formScroll_ = nullptr;
    QWidget* guardianList_ = nullptr;
    QVBoxLayout* guardianLayout_ = nullptr;
    QLabel* noGuardians_ = nullptr;
    // The guardian rows are kept and refilled, so opening a child builds no widgets.
    struct GuardianRow {
        QWidget* divider = nullptr;
        QWidget* row = nullptr;
        QLabel* badge = nullptr;
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
        QWidget* acts = nullptr;
        IconButton* edit = nullptr;
        IconButton* remove = nullptr;
        QString guardianId;
    };
    std::vector<GuardianRow> guardianRows_;
    GuardianRow makeGuardianRow();
    std::optional<db::LegalGuardian> shownGuardian(const QString& id) const;
    std::vector<QString> nurseryLabels_; // what the dropdowns list now
    int styledDirty_ = -1;               // the dirty state the save button was last styled for
    Button* newGuardian_ = nullptr;
};

} // namespace nidora
