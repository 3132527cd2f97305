/*
 * Shows the attendance sheet of one day and one educator, and lets an editor fill in, save and
 * sign it. Journal, day and educator slot form the sheet's key; a change of key starts a load, and
 * a generation number lets only the newest answer reach the inputs. After a load the inputs are
 * read back as the base, and edits are compared with it to decide whether the sheet is dirty. A
 * dirty sheet asks before the day or educator changes, and puts off a reload for a changed number
 * of children. Saving and printing need the loaded key to equal the shown one.
 */
#include "features/group_journal/tabs/journal_daily_tab.h"

#include "core/pdf/document_services.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/chip.h"
#include "core/widgets/header_layout.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/icons.h"
#include "core/widgets/pill.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/segmented_selector.h"
#include "core/widgets/snackbar.h"
#include "core/widgets/unsaved_changes_dialog.h"
#include "features/group_journal/journal_form_widgets.h"
#include "features/group_journal/journal_task.h"
#include "features/group_journal/logic/journal_texts.h"
#include "features/group_journal/models/group_journal_constants.h"
#include "features/group_journal/tabs/daily_sheet_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

namespace {

// The values are stack_'s page indexes, so they must follow the order in which the constructor
// adds the pages: busy indicator, error text, sheet.
enum StackPage { PageLoading, PageError, PageSheet };

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

const QString kFormLabel = QStringLiteral("Napi jelenléti");

const QString kNoChildren =
    QStringLiteral("Ehhez a kisgyermeknevelőhöz még nincs gyermek rendelve az „I. Gyermekek” fülön.");

} // namespace

// Starts on today's date but loads nothing, since no journal is known before the first
// setContext(). Without edit rights saveTop_, saveBottom_ and sign_ are not created and stay null,
// so later uses check them.
JournalDailyTab::JournalDailyTab(AppState& state, Reload reload, QWidget* parent)
    : JournalTab(state, std::move(reload), parent), date_(QDate::currentDate()) {
    setObjectName(QStringLiteral("journalDailyTab"));
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const bool editor = state_.canEdit();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(10);

    // The toolbar keeps its height while the carer works: the day and educator controls with the
    // print and save buttons on the first line (the buttons move under them only on a window too
    // narrow for both), the counters on a line of their own, where the meal counter comes and goes
    // without moving anything.
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("dailyToolbar"));
    auto* toolbarLayout = new QVBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    toolbarLayout->setSpacing(6);
    auto* firstLine = new HeaderLayout(nullptr, 8, QWIDGETSIZE_MAX);
    auto* navigation = new QWidget(toolbar);
    auto* navigationRow = new QHBoxLayout(navigation);
    navigationRow->setContentsMargins(0, 0, 0, 0);
    navigationRow->setSpacing(8);
    previous_ = new IconButton(QStringLiteral("chevron_left"), QStringLiteral("Előző nap"), toolbar, 22);
    previous_->setObjectName(QStringLiteral("previousDay"));
    dateButton_ = new Button(QStringLiteral("calendar_today"), QString(), Button::Variant::Outlined, toolbar);
    dateButton_->setObjectName(QStringLiteral("dateButton"));
    next_ = new IconButton(QStringLiteral("chevron_right"), QStringLiteral("Következő nap"), toolbar, 22);
    next_->setObjectName(QStringLiteral("nextDay"));
    today_ = new Button(QStringLiteral("Ma"), Button::Variant::Text, toolbar);
    today_->setObjectName(QStringLiteral("todayButton"));
    educator_ = new SegmentedSelector({QString(), QString()}, toolbar);
    educator_->setObjectName(QStringLiteral("educatorSelector"));
    present_ = new Pill(QString(), Pill::Tone::Success, toolbar);
    present_->setObjectName(QStringLiteral("presentCount"));
    absent_ = new Pill(QString(), Pill::Tone::Error, toolbar);
    absent_->setObjectName(QStringLiteral("absentCount"));
    meals_ = new Pill(QString(), Pill::Tone::Warning, toolbar);
    meals_->setObjectName(QStringLiteral("mealCount"));
    for (QWidget* w : std::initializer_list<QWidget*>{previous_, dateButton_, next_, today_, educator_}) {
        w->setParent(navigation);
        navigationRow->addWidget(w);
    }
    navigationRow->addStretch(1);
    firstLine->setTitles(navigation);
    pdf_ =
        new Button(QStringLiteral("picture_as_pdf"), QStringLiteral("Napi lap (PDF)"), Button::Variant::Tonal, toolbar);
    pdf_->setObjectName(QStringLiteral("dailyPdfButton"));
    firstLine->addWidget(pdf_);
    if (editor) {
        saveTop_ = new Button(QStringLiteral("save"), QStringLiteral("Mentés *"), Button::Variant::Filled, toolbar);
        saveTop_->setObjectName(QStringLiteral("saveButton"));
        // Room for the star from the start, so the first mark does not move the line.
        saveTop_->setMinimumWidth(saveTop_->sizeHint().width());
        saveTop_->setText(QStringLiteral("Mentés"));
        firstLine->addWidget(saveTop_);
    }
    toolbarLayout->addLayout(firstLine);
    auto* counters = new QHBoxLayout;
    counters->setContentsMargins(0, 0, 0, 0);
    counters->setSpacing(8);
    for (Pill* pill : {present_, absent_, meals_}) counters->addWidget(pill);
    counters->addStretch(1);
    toolbarLayout->addLayout(counters);
    layout->addWidget(toolbar);

    stack_ = new QStackedWidget(this);
    stack_->addWidget(journal_ui::busyIndicator(stack_));
    error_ = journal_ui::errorText(stack_);
    stack_->addWidget(error_);

    auto* scroll = new QScrollArea(stack_);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("sheetScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* sheet = new QWidget(scroll);
    sheet->setObjectName(QStringLiteral("sheet"));
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 8, 8);
    sheetLayout->setSpacing(10);

    auto* headerCard = new Card(sheet);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(12);
    educatorName_ = journal_ui::lineEdit(QStringLiteral("educatorName"), QString(), QString(), headerCard);
    substitute_ = new Chip(QStringLiteral("Helyettesítő (H)"), headerCard);
    substitute_->setObjectName(QStringLiteral("substituteChip"));
    workFrom_ = journal_ui::lineEdit(QStringLiteral("workFrom"), QString(), QString(), headerCard);
    workFrom_->setFixedWidth(110);
    workTo_ = journal_ui::lineEdit(QStringLiteral("workTo"), QString(), QString(), headerCard);
    workTo_->setFixedWidth(110);
    outdoor_ =
        journal_ui::lineEdit(QStringLiteral("outdoor"), QString(), QStringLiteral("pl. 60 vagy 60 / 45"), headerCard);
    headerRow->addWidget(journal_ui::labeled(QStringLiteral("Kisgyermeknevelő neve"), educatorName_, headerCard), 2);
    headerRow->addWidget(substitute_, 0, Qt::AlignBottom);
    headerRow->addWidget(journal_ui::labeled(QStringLiteral("Munkaidő -tól"), workFrom_, headerCard));
    headerRow->addWidget(journal_ui::labeled(QStringLiteral("Munkaidő -ig"), workTo_, headerCard));
    headerRow->addWidget(
        journal_ui::labeled(QStringLiteral("Szabadban töltött idő (perc, alcsop.)"), outdoor_, headerCard), 1);
    headerCard->contentLayout()->addLayout(headerRow);
    sheetLayout->addWidget(headerCard);

    band_ = new QFrame(sheet);
    band_->setObjectName(QStringLiteral("columnBand"));
    band_->setAttribute(Qt::WA_StyledBackground);
    // The selector names this frame because QLabel is a QFrame too: a plain QFrame rule would give
    // each column title its own background and rounded corners.
    band_->setStyleSheet(QStringLiteral("QFrame#columnBand { background: %1; border-radius: 8px; }")
                             .arg(cssColor(c.secondaryContainer)));
    auto* bandRow = new QHBoxLayout(band_);
    bandRow->setContentsMargins(13, 8, 13, 8);
    const QString titles[4] = {QStringLiteral("1. Gyermek neve & Jelenlét"),
                               QStringLiteral("2. Tevékenység és megfigyelések (játék, gondozás, beszéd, mozgás)"),
                               QStringLiteral("3. Széklet"),
                               QStringLiteral("4. Egyéb / szülői jelzések, étkezés lemondás")};
    QWidget* bandColumns[4];
    for (int i = 0; i < 4; ++i) {
        QLabel* title = plainLabel(titles[i], band_, 12, QFont::Bold, c.onSecondaryContainer);
        title->setWordWrap(true);
        bandColumns[i] = title;
    }
    QWidget* const bandArray[4] = {bandColumns[0], bandColumns[1], bandColumns[2], bandColumns[3]};
    daily_columns::apply(bandRow, bandArray);
    sheetLayout->addWidget(band_);

    auto* rowsBox = new QWidget(sheet);
    // Set once on the parent: a style sheet reaches child widgets, so rows created later in
    // applyLoaded() take it without setting it themselves.
    rowsBox->setStyleSheet(DailySheetRow::styleSheet());
    rowsLayout_ = new QVBoxLayout(rowsBox);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    sheetLayout->addWidget(rowsBox);
    auto* noChildren = new Card(sheet);
    noChildren->contentLayout()->addWidget(plainLabel(kNoChildren, noChildren, 14, QFont::Normal, c.onSurfaceVariant));
    noChildren_ = noChildren;
    sheetLayout->addWidget(noChildren_);

    auto* footer = new Card(QStringLiteral("A kisgyermeknevelő napi szakmai tevékenysége és hitelesítés"), sheet);
    prep_ = journal_ui::multiLine(QStringLiteral("activityPrep"), QString(), QString(), 2, footer);
    initiatives_ = journal_ui::multiLine(QStringLiteral("activityInitiatives"), QString(), QString(), 2, footer);
    other_ = journal_ui::multiLine(QStringLiteral("activityOther"), QString(), QString(), 2, footer);
    footer->contentLayout()->addWidget(journal_ui::labeled(
        QStringLiteral("Szervezés és előkészítés (pl. környezetalakítás, családlátogatás, fejlődési napló írása)"),
        prep_, footer));
    footer->contentLayout()->addWidget(journal_ui::labeled(
        QStringLiteral("Egyéni fejlődést segítő kezdeményezések (mesélés, éneklés, mondókázás, torna, gyurmázás)"),
        initiatives_, footer));
    footer->contentLayout()->addWidget(journal_ui::labeled(
        QStringLiteral("Egyéb szakmai események (értekezlet, ellenőrzés, továbbképzés, esetmegbeszélés)"), other_,
        footer));
    auto* signatureRow = new QHBoxLayout;
    signatureRow->setSpacing(8);
    signatureIcon_ = new QLabel(footer);
    signature_ = plainLabel(QString(), footer, 14, QFont::DemiBold, theme.mutedText());
    signature_->setObjectName(QStringLiteral("signatureText"));
    signature_->setWordWrap(true);
    signatureRow->addWidget(signatureIcon_);
    signatureRow->addWidget(signature_, 1);
    if (editor) {
        saveBottom_ = new Button(QStringLiteral("Mentés"), Button::Variant::Outlined, footer);
        saveBottom_->setObjectName(QStringLiteral("footerSaveButton"));
        sign_ = new Button(QStringLiteral("verified"), QStringLiteral("Napi hitelesítés / Aláírás"),
                           Button::Variant::Filled, footer);
        sign_->setObjectName(QStringLiteral("signButton"));
        signatureRow->addWidget(saveBottom_);
        signatureRow->addWidget(sign_);
    }
    footer->contentLayout()->addLayout(signatureRow);
    sheetLayout->addWidget(footer);
    sheetLayout->addStretch(1);
    scroll->setWidget(sheet);
    stack_->addWidget(scroll);
    layout->addWidget(stack_, 1);

    for (QLineEdit* e : {educatorName_, workFrom_, workTo_, outdoor_}) e->setReadOnly(!editor);
    for (QPlainTextEdit* e : {prep_, initiatives_, other_}) e->setReadOnly(!editor);
    substitute_->setEnabled(editor);

    connect(previous_, &QToolButton::clicked, this, [this] { shiftDay(-1); });
    connect(next_, &QToolButton::clicked, this, [this] { shiftDay(1); });
    connect(today_, &QPushButton::clicked, this, [this] { setDate(QDate::currentDate()); });
    connect(dateButton_, &QPushButton::clicked, this, [this] { openDatePicker(); });
    // The selector counts from 0 and the slots from 1: its second segment, index 1, is slot 2.
    connect(educator_, &SegmentedSelector::chosen, this, [this](int index) { setEducatorSlot(index + 1); });
    for (Button* b : {saveTop_, saveBottom_})
        if (b) connect(b, &QPushButton::clicked, this, [this] { start(save(false)); });
    if (sign_) connect(sign_, &QPushButton::clicked, this, [this] { start(save(true)); });
    connect(pdf_, &QPushButton::clicked, this, [this] { start(printDailyPdf()); });
    // textChanged also fires when code sets the text, not only when the user types; showInputs()
    // therefore raises applying_ while it fills the fields.
    for (QLineEdit* e : {educatorName_, workFrom_, workTo_, outdoor_})
        connect(e, &QLineEdit::textChanged, this, &JournalDailyTab::onEdited);
    for (QPlainTextEdit* e : {prep_, initiatives_, other_})
        connect(e, &QPlainTextEdit::textChanged, this, &JournalDailyTab::onEdited);
    connect(substitute_, &QPushButton::toggled, this, &JournalDailyTab::onEdited);

    spinnerDelay_.setSingleShot(true);
    spinnerDelay_.setInterval(150);
    // startLoad() switches from the sheet to the spinner page with painting turned off. If the
    // answer has not come within 150 ms, this turns painting on and the spinner appears.
    connect(&spinnerDelay_, &QTimer::timeout, this, [this] { stack_->setUpdatesEnabled(true); });
    refreshToolbar();
    refreshButtons();
}

JournalDailyTab::~JournalDailyTab() {
    // The registration must not outlive the sheet it asks about.
    if (dirty_) state_.unsavedChanges().clear();
}

// Names the sheet the controls point at, with the day as ISO text, for example 2026-09-01. It can
// differ from loaded_->key while a load runs or after one failed, and that difference blocks
// editing and saving.
DailySheetKey JournalDailyTab::currentKey() const {
    return {context_.journal.id, date_.toString(QStringLiteral("yyyy-MM-dd")), slot_};
}

QString JournalDailyTab::loadErrorText() const {
    return loadError_ ? QStringLiteral("Hiba: ") + *loadError_ : QString();
}

QString JournalDailyTab::dateText() const {
    return dateButton_->text();
}

QString JournalDailyTab::signatureText() const {
    return signature_->text();
}

QString JournalDailyTab::counterText(int index) const {
    const Pill* pills[3] = {present_, absent_, meals_};
    if (index < 0 || index > 2 || pills[index]->isHidden()) return {};
    return pills[index]->text();
}

void JournalDailyTab::setContext(const JournalContext& context) {
    context_ = context;
    refreshToolbar();
    const std::size_t count = context_.parts ? context_.parts->children.size() : 0;
    // Only another journal or another number of children reloads the sheet: a re-read that
    // changes neither leaves the inputs alone.
    if (started_ && context_.journal.id == rowsJournalId_ && count == childCount_) return;
    // Unsaved entries are not dropped for a change made elsewhere: the children show anew once
    // the entries are saved or discarded.
    if (started_ && dirty_ && context_.journal.id == rowsJournalId_) {
        // The new count is noted at once, so a later context with the same count returns at the
        // first check. If 10 children are shown and 11 arrive during an edit, childCount_ becomes
        // 11 and reloadWhenClean_ remembers that the rows still have to follow.
        childCount_ = count;
        reloadWhenClean_ = true;
        return;
    }
    if (started_ && context_.journal.id != rowsJournalId_) toTopOnLoad_ = true;
    started_ = true;
    rowsJournalId_ = context_.journal.id;
    childCount_ = count;
    startLoad();
}

void JournalDailyTab::shiftDay(int days) {
    setDate(date_.addDays(days));
}

void JournalDailyTab::setDate(const QDate& date) {
    // The shown day again leaves nothing; it is read anew only when nothing would be lost.
    if (!date.isValid() || (dirty_ && date == date_)) return;
    // slot_ is read when the move happens, not when the day was picked, because the question about
    // unsaved entries may stay open in between.
    leaveThen([this, date] { goTo(date, slot_); });
}

void JournalDailyTab::setEducatorSlot(qint64 slot) {
    // Everything except 2 becomes 1, so 0 or 3 select the first educator and slot_ stays within 1
    // and 2.
    slot = slot == 2 ? 2 : 1;
    if (dirty_ && slot == slot_) return;
    leaveThen([this, slot] { goTo(date_, slot); });
}

void JournalDailyTab::goTo(const QDate& date, qint64 slot) {
    // Another educator's sheet starts at its top; another day keeps the place in the rows.
    if (slot != slot_) toTopOnLoad_ = true;
    date_ = date;
    slot_ = slot;
    refreshToolbar();
    startLoad();
}

QCoro::Task<bool> JournalDailyTab::confirmLeave() {
    if (!dirty_) co_return true;
    // The question is about this sheet, whatever registered last.
    registerEdits();
    co_return co_await confirmLeavingUnsaved(this, state_.unsavedChanges(), false);
}

// A clean sheet moves on within this call; with unsaved entries the move waits in a coroutine for
// the user's answer.
void JournalDailyTab::leaveThen(std::function<void()> go) {
    if (!dirty_) {
        go();
        return;
    }
    start(leaveAndGo(std::move(go)));
}

// go holds a raw pointer to the tab, so it may run only after the check on self. A refusal and a
// failed question both leave mayLeave false: the sheet stays, and the educator selector, which may
// already have moved, is set back before a failure is passed on.
QCoro::Task<void> JournalDailyTab::leaveAndGo(std::function<void()> go) {
    const QPointer<JournalDailyTab> self(this);
    bool mayLeave = false;
    std::exception_ptr failure;
    try {
        mayLeave = co_await confirmLeave();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (mayLeave)
        go();
    else
        refreshToolbar(); // the educator selector shows the sheet's educator again
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> JournalDailyTab::saveBeforeLeaving(QPointer<JournalDailyTab> self) {
    if (self) co_await self->save(false);
}

void JournalDailyTab::onEdited() {
    // Changes count only for a settled sheet: not while code fills the inputs, not during a load,
    // and not when the loaded sheet belongs to another key.
    if (applying_ || loading_ || !loaded_ || loaded_->key != currentKey() || !state_.canEdit()) return;
    // The inputs are compared with the base instead of marking each keystroke, so a letter typed
    // and deleted again leaves the sheet clean.
    setDirty(readHeader() != baseHeader_ || readRows() != baseRows_);
}

void JournalDailyTab::setDirty(bool dirty) {
    // Without this check a sheet that was clean already would clear whatever another form has
    // registered.
    if (dirty == dirty_) return;
    dirty_ = dirty;
    if (dirty)
        registerEdits();
    else
        state_.unsavedChanges().clear();
    for (Button* b : {saveTop_, saveBottom_})
        if (b) b->setText(dirty ? QStringLiteral("Mentés *") : QStringLiteral("Mentés"));
    // Reached when entries were saved or discarded: now the reload that setContext() put off for a
    // changed number of children can run without losing anything.
    if (!dirty && reloadWhenClean_) startLoad();
}

void JournalDailyTab::registerEdits() {
    const QPointer<JournalDailyTab> self(this);
    // The shell may call these after the tab is gone; then they do nothing.
    state_.unsavedChanges().markDirty(
        kFormLabel, [self] { return saveBeforeLeaving(self); },
        [self] {
            if (self) self->discardEdits();
        });
}

void JournalDailyTab::discardEdits() {
    // The base is what the inputs held after the last load or save. During a load there is nothing
    // to restore, since the answer fills the inputs anew.
    if (loaded_ && !loading_) showInputs(baseHeader_, baseRows_);
    setDirty(false);
}

void JournalDailyTab::showInputs(const DailySheetHeader& h, const std::vector<DailyRowState>& rows) {
    // The setters below can fire the change signals. With applying_ raised onEdited() ignores
    // them; otherwise it would compare half-filled inputs with the base and mark the sheet dirty.
    applying_ = true;
    educatorName_->setText(h.educatorName);
    educatorName_->setCursorPosition(0);
    substitute_->setChecked(h.isSubstitute);
    workFrom_->setText(h.workHoursFrom);
    workTo_->setText(h.workHoursTo);
    outdoor_->setText(h.outdoorMinutes);
    prep_->setPlainText(h.activityPrep);
    initiatives_->setPlainText(h.activityInitiatives);
    other_->setPlainText(h.activityOther);
    for (int i = 0; i < rows_.size() && std::size_t(i) < rows.size(); ++i) rows_[i]->setState(rows[std::size_t(i)]);
    applying_ = false;
    refreshCounters();
}

QDialog* JournalDailyTab::openDatePicker() {
    // A day stepped outside the range opens the picker at the nearer end.
    QPointer<JournalDailyTab> self(this);
    // The picked day goes through setDate(), so unsaved entries are asked about as with the
    // arrows. The dialog's callback holds a guarded pointer in case the tab goes first.
    return HuDateField::openRangePicker(this, date_, firstPickableDate(), lastPickableDate(), [self](const QDate& d) {
        if (self) self->setDate(d);
    });
}

void JournalDailyTab::startLoad() {
    if (!started_) return;
    reloadWhenClean_ = false;
    // Each load takes the next number and makes earlier ones stale. If load 4 for Monday is still
    // running when the user steps to Tuesday, load 5 starts, and Monday's answer finds 4 against 5
    // and is dropped.
    const quint64 generation = ++loadGeneration_;
    loading_ = true;
    loadError_.reset();
    // Hidden while the new day is filled in, so the rows change without relayouts on screen;
    // a quick answer (the usual few milliseconds) is not preceded by a paint of the spinner,
    // a slow one brings it.
    if (stack_->currentIndex() == PageSheet) {
        // Painting is held back only when a sheet is on screen; from the error page or on the
        // first load the spinner shows at once.
        stack_->setUpdatesEnabled(false);
        spinnerDelay_.start();
    }
    stack_->setCurrentIndex(PageLoading);
    refreshButtons();
    auto task = runLoad(QPointer<JournalDailyTab>(this), generation, currentKey());
    Q_UNUSED(task); // runs on; lands only while it is the newest load
}

QCoro::Task<void> JournalDailyTab::runLoad(QPointer<JournalDailyTab> self, quint64 generation, DailySheetKey key) {
    // startLoad() calls this directly with a live tab, so self is valid up to the first
    // suspension. The shared pointer keeps the repository alive for the whole read, even if the
    // tab goes.
    std::shared_ptr<GroupJournalRepository> repo = self->state_.groupJournalRepository();
    std::optional<DailySheetAggregate> stored;
    std::exception_ptr failure;
    try {
        stored = co_await repo->getDailySheet(key.journalId, key.entryDate, key.slot);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale load ends here without touching anything, its failure included: the newer load owns
    // loading_, the timer and the page.
    if (!self || generation != self->loadGeneration_) co_return;
    if (failure) {
        self->loading_ = false;
        // The timer is stopped and painting turned on again, since startLoad() may have left it
        // off and the error page would not show.
        self->spinnerDelay_.stop();
        self->stack_->setUpdatesEnabled(true);
        self->loadError_ = errorMessage(failure);
        self->error_->setText(self->loadErrorText());
        self->stack_->setCurrentIndex(PageError);
        self->refreshButtons();
        co_return;
    }
    static const std::vector<GroupJournalChildView> none;
    const auto& children = self->context_.parts ? self->context_.parts->children : none;
    // The children come from the context as it is now, not as it was when the load began.
    self->applyLoaded(daily_sheet::load(key, self->context_.journal, children, stored, newId));
}

void JournalDailyTab::applyLoaded(LoadedDailySheet loaded) {
    // The same children as shown keep their row widgets; only their values change.
    bool sameChildren = int(loaded.rows.size()) == rows_.size();
    for (int i = 0; sameChildren && i < rows_.size(); ++i)
        sameChildren = rows_[i]->childId() == loaded.rows[std::size_t(i)].childId;
    if (!sameChildren) {
        for (DailySheetRow* row : rows_) {
            rowsLayout_->removeWidget(row);
            row->deleteLater();
        }
        rows_.clear();
        const bool editor = state_.canEdit();
        for (std::size_t i = 0; i < loaded.rows.size(); ++i) {
            auto* row = new DailySheetRow(int(i) + 1, editor, rowsLayout_->parentWidget());
            connect(row, &DailySheetRow::presenceChanged, this, &JournalDailyTab::refreshCounters);
            connect(row, &DailySheetRow::mealChanged, this, &JournalDailyTab::refreshCounters);
            connect(row, &DailySheetRow::edited, this, &JournalDailyTab::onEdited);
            rowsLayout_->addWidget(row);
            rows_ << row;
        }
    }
    // loaded.children and loaded.rows run parallel to rows_, one entry per index. Each row gets
    // its child before showInputs() sets its state.
    for (int i = 0; i < rows_.size(); ++i) rows_[i]->setChild(loaded.children[std::size_t(i)]);
    showInputs(loaded.header, loaded.rows);
    // Read back rather than copied: the base is what the inputs hold, so an untouched sheet is clean.
    baseHeader_ = readHeader();
    baseRows_ = readRows();
    setDirty(false);
    band_->setVisible(!rows_.isEmpty());
    noChildren_->setVisible(rows_.isEmpty());
    // Moved only here because the lines above still read loaded. loaded_ and loading_ must both be
    // set before the refreshes below, which take the signature and the enabled state of the
    // buttons from them.
    loaded_ = std::move(loaded);
    loading_ = false;
    refreshSignature();
    refreshButtons();
    stack_->setCurrentIndex(PageSheet);
    if (toTopOnLoad_) {
        toTopOnLoad_ = false;
        scroll_->verticalScrollBar()->setValue(0);
    }
    spinnerDelay_.stop();
    // Painting comes back last, when the rows, page and scroll position are set, so the user sees
    // the finished sheet in one step.
    stack_->setUpdatesEnabled(true);
    Q_EMIT sheetShown();
}

void JournalDailyTab::refreshToolbar() {
    dateButton_->setText(HuDateUtils::formatHu(currentKey().entryDate) + QStringLiteral(" (") +
                         GroupJournalConstants::hungarianWeekday(date_) + QLatin1Char(')'));
    educator_->setLabel(0, daily_sheet::defaultEducatorName(context_.journal, 1));
    educator_->setLabel(1, daily_sheet::defaultEducatorName(context_.journal, 2));
    // Slot 1 is index 0. Setting it from slot_ also takes back a segment the user chose and then
    // declined to move to.
    educator_->setCurrentIndex(int(slot_) - 1);
}

void JournalDailyTab::refreshCounters() {
    int present = 0;
    int meals = 0;
    for (const DailySheetRow* row : rows_) {
        if (row->isPresent()) ++present;
        if (row->isMealCancelled()) ++meals;
    }
    present_->setText(QStringLiteral("Jelen: %1").arg(present));
    // Absence is not counted but derived: 12 rows with 10 present show 2.
    absent_->setText(QStringLiteral("Hiányzik: %1").arg(rows_.size() - present));
    meals_->setText(QStringLiteral("Étkezés lemondva: %1").arg(meals));
    meals_->setVisible(meals > 0);
}

void JournalDailyTab::refreshSignature() {
    const ColorScheme& c = AppTheme::light().colors();
    // A sheet counts as signed as soon as it has a signer; the inputs have no part in it, so
    // editing a signed sheet leaves the line as it is.
    const bool signedSheet = loaded_ && loaded_->signedBy;
    const QColor color = signedSheet ? c.success : AppTheme::light().mutedText();
    signatureIcon_->setPixmap(Icons::pixmap(signedSheet ? QStringLiteral("verified") : QStringLiteral("pending"), 20,
                                            color, devicePixelRatioF()));
    signature_->setText(signedSheet ? QStringLiteral("Hitelesítve: ") + *loaded_->signedBy + QStringLiteral(" (") +
                                          HuDateUtils::formatHu(loaded_->signedAt) + QLatin1Char(')')
                                    : QStringLiteral("A napi lap még nincs aláírva / hitelesítve."));
    QPalette palette = signature_->palette();
    palette.setColor(QPalette::WindowText, color);
    signature_->setPalette(palette);
}

void JournalDailyTab::refreshButtons() {
    // After a change of day the loaded key no longer matches until the new sheet arrives, and if
    // that load fails it stays different, so the old sheet cannot be saved under the new day.
    const bool ready = !saving_ && !loading_ && loaded_ && loaded_->key == currentKey();
    for (Button* b : {saveTop_, saveBottom_, sign_})
        if (b) b->setEnabled(ready);
    // The print shows the loaded sheet of the shown key with the inputs as they stand, also while saving.
    pdf_->setEnabled(!loading_ && loaded_ && loaded_->key == currentKey());
}

// The counterpart of showInputs(), field for field. A field left out here would be neither saved
// nor noticed as an edit.
DailySheetHeader JournalDailyTab::readHeader() const {
    DailySheetHeader h;
    h.educatorName = educatorName_->text();
    h.isSubstitute = substitute_->isChecked();
    h.workHoursFrom = workFrom_->text();
    h.workHoursTo = workTo_->text();
    h.outdoorMinutes = outdoor_->text();
    h.activityPrep = prep_->toPlainText();
    h.activityInitiatives = initiatives_->toPlainText();
    h.activityOther = other_->toPlainText();
    return h;
}

// The order is that of rows_, which is also the order of the loaded rows, so the result can be
// compared with baseRows_ and handed to daily_sheet::build().
std::vector<DailyRowState> JournalDailyTab::readRows() const {
    std::vector<DailyRowState> rows;
    rows.reserve(std::size_t(rows_.size()));
    for (const DailySheetRow* row : rows_) rows.push_back(row->state());
    return rows;
}

// Builds the sheet from the inputs, unsaved entries included, but with the signature as loaded or
// last saved. Gives nullopt while a load runs or the loaded key is not the shown one.
std::optional<DailySheetAggregate> JournalDailyTab::currentSheet() const {
    if (loading_ || !loaded_ || loaded_->key != currentKey()) return std::nullopt;
    return daily_sheet::build(*loaded_, readHeader(), readRows(), loaded_->signedBy, loaded_->signedAt, newId(),
                              HuDateUtils::nowUtcIso());
}

QCoro::Task<void> JournalDailyTab::printDailyPdf() {
    std::optional<DailySheetAggregate> current = currentSheet();
    if (!current || !context_.parts) co_return;
    std::vector<GroupJournalChildView> children;
    // The context can hold children of both educators; the print is for the shown slot alone.
    for (const GroupJournalChildView& v : context_.parts->children)
        if (v.entry.educatorSlot == slot_) children.push_back(v);
    const db::GroupJournal journal = context_.journal;
    const QString nurseryName = context_.nurseryName;
    const auto& stored = state_.appSettings().value();
    const SettingsMap settings = stored ? *stored : SettingsMap();
    DocumentServices& services = state_.documentServices();
    const QString fileName = journal_texts::dailySheetFileName(current->sheet.entryDate, slot_);
    const QString title = journal_texts::dailySheetTitle(journal.groupName, current->sheet.entryDate);
    // The build step captures copies, so it can run after the day or the inputs have changed and
    // still print this sheet. Only the services are held by reference.
    DocumentServices::BuildOperation build = [&services, children, sheet = *current, journal, nurseryName, settings] {
        return services.buildDailySheetPdf(children, sheet.entries, journal, nurseryName, settings, sheet.sheet);
    };
    co_await services.showPdfPreview(std::move(build), this, fileName, title);
}

// Writes the sheet, makes the result the new base, logs it and announces the change; with sign set
// it also records signer and time. A failed write is passed to the caller with the entries still
// unsaved, a failed log entry is only shown.
QCoro::Task<void> JournalDailyTab::save(bool sign) {
    if (!state_.canEdit()) co_return;
    // Only the loaded sheet of the shown key is ever saved: never while a load runs.
    if (saving_ || loading_ || !loaded_ || loaded_->key != currentKey()) co_return;
    QPointer<JournalDailyTab> self(this);
    AppState& appState = state_; // outlives the tab
    saving_ = true;
    refreshButtons();
    const auto user = state_.currentUser();
    const DailySheetHeader header = readHeader();
    const std::vector<DailyRowState> rows = readRows();
    // A plain save keeps the signature the sheet already has; signing replaces it with a new
    // signer and the current time.
    std::optional<QString> signedBy = loaded_->signedBy;
    std::optional<QString> signedAt = loaded_->signedAt;
    if (sign) {
        signedBy = daily_sheet::signer(header.educatorName, user);
        signedAt = HuDateUtils::nowUtcIso();
    }
    // The record is built before the first suspension, so typing during the write cannot change
    // it. header and rows are kept, as they become the base afterwards.
    const DailySheetAggregate built =
        daily_sheet::build(*loaded_, header, rows, signedBy, signedAt, newId(), HuDateUtils::nowUtcIso());
    const DailySheetKey key = loaded_->key;
    // The key alone would not do: a reload of the same sheet during the write keeps the key but
    // brings its own answer, and the changed generation then leaves that state alone.
    const quint64 generation = loadGeneration_;
    const QString groupName = context_.journal.groupName;
    auto repo = state_.groupJournalRepository();
    auto auth = state_.authRepository();

    std::exception_ptr failure;
    try {
        co_await repo->saveDailySheet(built.sheet, built.entries);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            saving_ = false;
            refreshButtons();
        }
        std::rethrow_exception(failure);
    }
    // The id comes back at once, before anything else can fail, and only into the state of the
    // key it was saved for.
    if (self && generation == loadGeneration_ && loaded_ && loaded_->key == key) {
        // loaded_ now carries the id and creation time the sheet was stored with, and
        // daily_sheet::build() starts from them at the next save.
        loaded_->sheetId = built.sheet.id;
        loaded_->createdAt = built.sheet.createdAt;
        loaded_->signedBy = built.sheet.signedBy;
        loaded_->signedAt = built.sheet.signedAt;
        refreshSignature();
        // What was saved is the new base: the sheet is clean unless it was edited meanwhile.
        baseHeader_ = header;
        baseRows_ = rows;
        // Compares the inputs with the base just set. Entries typed during the write keep the
        // star; otherwise the sheet turns clean, which may start a reload that was put off.
        onEdited();
    }
    std::exception_ptr auditFailure;
    try {
        // Uses the copied key and group name, since the tab may show another day or be gone by
        // now.
        const QString label = groupName + QStringLiteral(" • ") + HuDateUtils::formatHu(key.entryDate);
        const QString details = (sign ? QStringLiteral("Napi jelenléti mentve és hitelesítve (")
                                      : QStringLiteral("Napi jelenléti mentve (")) +
                                built.sheet.educatorName + QLatin1Char(')');
        co_await auth->logAudit(QStringLiteral("UPDATE"), QStringLiteral("daily_journal"), label, details, user,
                                built.sheet.id);
    } catch (...) {
        auditFailure = std::current_exception();
    }
    // The sheet is stored even if the log entry failed or the tab is gone, so the refresh is
    // announced in both cases.
    appState.dataRefreshTick().bump();
    if (!self) co_return;
    saving_ = false;
    refreshButtons();
    if (auditFailure) {
        showJournalError(this, auditFailure);
    } else {
        Snackbar::show(this,
                       sign ? QStringLiteral("Napi jelenléti mentve és hitelesítve!")
                            : QStringLiteral("Napi jelenléti mentve."),
                       SnackbarKind::Success);
    }
}

} // namespace nidora
