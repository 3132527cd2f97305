#pragma once

#include "features/group_journal/journal_tab.h"
#include "features/group_journal/logic/daily_sheet_model.h"

#include <QDate>
#include <QList>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace nidora {

class Button;
class Chip;
class DailySheetRow;
class IconButton;
class Pill;
class SegmentedSelector;

// Tab "V. Napi jelenléti": the sheet of one day and one educator. Loads and saves are tagged with
// their key and generation: only the newest load of the shown key lands, a save takes its id back
// only while its key is still shown, and nothing is saved before the shown key has loaded.
// Inputs that differ from the loaded or last saved sheet are registered as unsaved changes; the
// tab asks about them before it shows another day or educator, and the screen and the shell
// before they leave it.
class JournalDailyTab : public JournalTab {
    Q_OBJECT

public:
    JournalDailyTab(AppState& state, Reload reload, QWidget* parent = nullptr);
    ~JournalDailyTab() override;

    void setContext(const JournalContext& context) override;
    bool hasUnsavedChanges() const override { return dirty_; }
    QCoro::Task<bool> confirmLeave() override;

    static QDate firstPickableDate() { return QDate(2015, 1, 1); }
    static QDate lastPickableDate() { return QDate(2035, 1, 1); }

    QDate date() const { return date_; }
    qint64 educatorSlot() const { return slot_; }
    DailySheetKey currentKey() const;
    bool isLoading() const { return loading_; }
    bool isSaving() const { return saving_; }
    // The stored sheet's id once loaded or saved; none for a day not stored yet.
    std::optional<QString> sheetId() const { return loaded_ ? loaded_->sheetId : std::nullopt; }
    QString loadErrorText() const;
    QString dateText() const;
    QString signatureText() const;
    QString counterText(int index) const; // 0 present, 1 absent, 2 meal cancelled ("" while hidden)

    // Another day or educator; with unsaved entries only after the question allows it.
    void shiftDay(int days);
    void setDate(const QDate& date);
    void setEducatorSlot(qint64 slot);
    // Opens the day picker; the chosen day is loaded.
    QDialog* openDatePicker();
    QCoro::Task<void> save(bool sign);
    // The sheet and entries of the current inputs, without a new signature (for the print).
    std::optional<DailySheetAggregate> currentSheet() const;
    // The preview of the sheet as it stands, for every role; nothing is saved.
    QCoro::Task<void> printDailyPdf();

    QList<DailySheetRow*> rows() const { return rows_; }
    QScrollArea* sheetScroll() const { return scroll_; }
    IconButton* previousDayButton() const { return previous_; }
    IconButton* nextDayButton() const { return next_; }
    Button* dateButton() const { return dateButton_; }
    Button* todayButton() const { return today_; }
    SegmentedSelector* educatorSelector() const { return educator_; }
    Button* pdfButton() const { return pdf_; }
    Button* saveButton() const { return saveTop_; }
    Button* footerSaveButton() const { return saveBottom_; }
    Button* signButton() const { return sign_; }
    QLineEdit* educatorNameEdit() const { return educatorName_; }
    Chip* substituteChip() const { return substitute_; }
    QLineEdit* workFromEdit() const { return workFrom_; }
    QLineEdit* workToEdit() const { return workTo_; }
    QLineEdit* outdoorEdit() const { return outdoor_; }
    QPlainTextEdit* prepEdit() const { return prep_; }
    QPlainTextEdit* initiativesEdit() const { return initiatives_; }
    QPlainTextEdit* otherEdit() const { return other_; }

Q_SIGNALS:
    // A load landed (the sheet shows the current key).
    void sheetShown();

private:
    void goTo(const QDate& date, qint64 slot);
    void leaveThen(std::function<void()> go);
    QCoro::Task<void> leaveAndGo(std::function<void()> go);
    static QCoro::Task<void> saveBeforeLeaving(QPointer<JournalDailyTab> self);
    void onEdited();
    void setDirty(bool dirty);
    void registerEdits();
    void discardEdits();
    void showInputs(const DailySheetHeader& header, const std::vector<DailyRowState>& rows);
    void startLoad();
    static QCoro::Task<void> runLoad(QPointer<JournalDailyTab> self, quint64 generation, DailySheetKey key);
    void applyLoaded(LoadedDailySheet loaded);
    void refreshToolbar();
    void refreshCounters();
    void refreshSignature();
    void refreshButtons();
    DailySheetHeader readHeader() const;
    std::vector<DailyRowState> readRows() const;

    QDate date_;
    qint64 slot_ = 1;
    bool loading_ = true;
    bool saving_ = false;
    std::optional<QString> loadError_;
    quint64 loadGeneration_ = 0;
    std::optional<LoadedDailySheet> loaded_;
    QString rowsJournalId_;
    std::size_t childCount_ = 0;
    bool started_ = false;
    // What the inputs showed when the sheet was loaded or last saved; other inputs are unsaved.
    DailySheetHeader baseHeader_;
    std::vector<DailyRowState> baseRows_;
    bool dirty_ = false;
    bool applying_ = false;        // the inputs are being filled, not edited
    bool reloadWhenClean_ = false; // the journal's children changed while entries were unsaved
    bool toTopOnLoad_ = false;     // the next sheet shown is another educator's or journal's
    QTimer spinnerDelay_;          // lets a slow load show the spinner

    IconButton* previous_ = nullptr;
    Button* dateButton_ = nullptr;
    IconButton* next_ = nullptr;
    Button* today_ = nullptr;
    SegmentedSelector* educator_ = nullptr;
    Pill* present_ = nullptr;
    Pill* absent_ = nullptr;
    Pill* meals_ = nullptr;
    Button* pdf_ = nullptr;
    Button* saveTop_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* error_ = nullptr;
    QLineEdit* educatorName_ = nullptr;
    Chip* substitute_ = nullptr;
    QLineEdit* workFrom_ = nullptr;
    QLineEdit* workTo_ = nullptr;
    QLineEdit* outdoor_ = nullptr;
    QWidget* band_ = nullptr;
    QWidget* noChildren_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<DailySheetRow*> rows_;
    QPlainTextEdit* prep_ = nullptr;
    QPlainTextEdit* initiatives_ = nullptr;
    QPlainTextEdit* other_ = nullptr;
    QLabel* signatureIcon_ = nullptr;
    QLabel* signature_ = nullptr;
    Button* saveBottom_ = nullptr;
    Button* sign_ = nullptr;
};

} // namespace nidora
