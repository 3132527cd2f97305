/*
 * Builds the group journal page and keeps its picker, notices and tabs in step with the journal
 * list, the selected id and the data tick held in AppState. Nearly every change runs through
 * onListChanged, which first decides whether unsaved edits pin the current tab, then redraws the
 * header, requests the lists and updates the tabs. Loads run as coroutines numbered by a
 * generation, so a late answer for an earlier request is dropped. Leaving a tab with unsaved edits
 * goes through its confirmLeave question, and the intended move is passed along as a callback.
 */
#include "features/group_journal/group_journal_screen.h"

#include "core/pdf/document_services.h"
#include "core/providers/app_state.h"
#include "core/providers/unsaved_changes.h"
#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/form_dialog.h"
#include "core/widgets/header_layout.h"
#include "core/widgets/plain_label.h"
#include "dialog_await.h"
#include "features/group_journal/journal_form_widgets.h"
#include "features/group_journal/journal_task.h"
#include "features/group_journal/logic/journal_texts.h"
#include "features/group_journal/models/group_journal_constants.h"
#include "features/group_journal/tabs/journal_care_order_tab.h"
#include "features/group_journal/tabs/journal_children_tab.h"
#include "features/group_journal/tabs/journal_cover_tab.h"
#include "features/group_journal/tabs/journal_daily_tab.h"
#include "features/group_journal/tabs/journal_periodic_tab.h"
#include "features/group_journal/tabs/journal_schedule_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

namespace {

// The values are page indexes of body_, so their order must match the order in which the
// constructor adds the pages to that stack.
enum BodyPage { BodyLoading, BodyError, BodyEmpty, BodyContent };
// Page indexes of tabArea_, tied in the same way to the constructor's addWidget calls: busy
// indicator first, error text second, tab host third.
enum TabAreaPage { AreaWaiting, AreaError, AreaTabs };

// Gives the 36-character form with hyphens and without the surrounding curly braces.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// Creates every fixed widget once and connects the user's actions. The connections to the shared
// lists wait for showEvent, so until then the page holds no journal data. The tabs themselves are
// not made here but in showTab.
GroupJournalScreen::GroupJournalScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("groupJournalScreen"));
    const AppTheme& theme = AppTheme::light();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    // Header band: titles at the left, the journal controls at the right; on a narrow window the
    // titles wrap, then the controls move under them.
    auto* header = new HeaderLayout(nullptr, 12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title =
        plainLabel(QStringLiteral("Csoportnapló és Napi jelenléti"), this, 22, QFont::Bold, theme.colors().onSurface);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setWordWrap(true);
    titles->addWidget(title);
    QLabel* subtitle =
        plainLabel(QStringLiteral("Pedagógiai nyilvántartás (Nyitó • I–IV. • V. Napi jelenléti • VI–IX.)"), this, 13,
                   QFont::Normal, theme.colors().onSurfaceVariant);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->setTitles(titles);
    status_ = plainLabel(QString(), this, 13, QFont::Normal, theme.colors().onSurfaceVariant);
    status_->setObjectName(QStringLiteral("headerStatus"));
    header->addWidget(status_);
    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("journalPicker"));
    picker_->setMinimumWidth(320);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    header->addWidget(picker_);
    fullPdf_ = new Button(QStringLiteral("picture_as_pdf"), QStringLiteral("Teljes napló (PDF)"),
                          Button::Variant::Tonal, this);
    fullPdf_->setObjectName(QStringLiteral("fullJournalPdfButton"));
    header->addWidget(fullPdf_);
    newJournal_ = new Button(QStringLiteral("add"), QStringLiteral("Új csoportnapló"), Button::Variant::Filled, this);
    newJournal_->setObjectName(QStringLiteral("newJournalButton"));
    header->addWidget(newJournal_);
    layout->addLayout(header);
    // These two notices sit above the stack rather than inside it, so they can appear together
    // with any body page: a stale list or a deleted journal is told while the content stays
    // visible.
    refreshError_ = plainLabel(QString(), this, 13, QFont::DemiBold, theme.colors().error);
    refreshError_->setObjectName(QStringLiteral("journalRefreshError"));
    refreshError_->setWordWrap(true);
    refreshError_->hide();
    layout->addWidget(refreshError_);
    heldNotice_ = plainLabel(QString(), this, 13, QFont::DemiBold, theme.colors().error);
    heldNotice_->setObjectName(QStringLiteral("heldJournalNotice"));
    heldNotice_->setWordWrap(true);
    heldNotice_->hide();
    layout->addWidget(heldNotice_);

    // Pages go in as loading, error, empty, content. Adding one in between shifts the indexes that
    // refreshHeader sets through BodyPage.
    body_ = new QStackedWidget(this);
    body_->addWidget(journal_ui::busyIndicator(body_));
    bodyError_ = journal_ui::errorText(body_);
    body_->addWidget(bodyError_);

    auto* emptyPage = new QWidget(body_);
    // The stretches of 1 above and 2 below put the card at about a third of the free height
    // instead of in the middle.
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addStretch(1);
    auto* emptyCard = new Card(emptyPage);
    emptyCard->setObjectName(QStringLiteral("emptyJournalCard"));
    // A fixed width, so the wrapped hint gets the height it needs at that width.
    emptyCard->setFixedWidth(520);
    QLabel* emptyTitle = plainLabel(QStringLiteral("Még nincs megnyitott csoportnapló"), emptyCard, 18, QFont::Bold,
                                    theme.colors().onSurface);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyCard->contentLayout()->addWidget(emptyTitle);
    QLabel* emptyHint =
        plainLabel(QStringLiteral("Hozz létre egy új csoportnaplót a nevelési évhez, majd 1 kattintással "
                                  "emeld át a gyermekeket a ORMELA törzsből!"),
                   emptyCard, 14, QFont::Normal, theme.colors().onSurfaceVariant);
    emptyHint->setWordWrap(true);
    emptyHint->setAlignment(Qt::AlignCenter);
    // The card's layout sizes it by its one-line hint; reserve the lines it wraps into.
    emptyHint->setMinimumHeight(emptyHint->heightForWidth(460));
    emptyCard->contentLayout()->addWidget(emptyHint);
    firstJournal_ = new Button(QStringLiteral("add"), QStringLiteral("Első csoportnapló megnyitása"),
                               Button::Variant::Filled, emptyCard);
    firstJournal_->setObjectName(QStringLiteral("firstJournalButton"));
    emptyCard->contentLayout()->addWidget(firstJournal_, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(emptyCard, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(2);
    body_->addWidget(emptyPage);

    auto* content = new QWidget(body_);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    tabBar_ = new QTabBar(content);
    tabBar_->setObjectName(QStringLiteral("journalTabs"));
    tabBar_->setExpanding(false);
    tabBar_->setDrawBase(false);
    tabBar_->setUsesScrollButtons(true);
    tabBar_->setElideMode(Qt::ElideNone);
    // Six long Hungarian titles fit the page at the window's default width.
    tabBar_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 8px 10px; font-size: 13px; }"));
    // The tabs start without text because refreshTabs writes the titles with their counts. Adding
    // the first one makes index 0 current and emits currentChanged; the handler is connected
    // further down, so this does not try to build a tab yet.
    for (int i = 0; i < TabCount; ++i) tabBar_->addTab(QString());
    contentLayout->addWidget(tabBar_);
    tabArea_ = new QStackedWidget(content);
    tabWaiting_ = journal_ui::busyIndicator(tabArea_);
    tabArea_->addWidget(tabWaiting_);
    tabAreaError_ = journal_ui::errorText(tabArea_);
    tabArea_->addWidget(tabAreaError_);
    tabHost_ = new QWidget(tabArea_);
    tabHostLayout_ = new QVBoxLayout(tabHost_);
    tabHostLayout_->setContentsMargins(0, 0, 0, 0);
    tabArea_->addWidget(tabHost_);
    contentLayout->addWidget(tabArea_, 1);
    body_->addWidget(content);
    layout->addWidget(body_, 1);

    // activated fires only for a choice by the user, so the setCurrentIndex calls in refreshHeader
    // cannot come back here as a new selection.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= pickerIds_.size()) return;
        // Copied out of the list because the move may run much later, after the user has answered,
        // and pickerIds_ can have been replaced by then.
        const QString id = pickerIds_[index];
        // The picker shows the journal of the unsaved sheet until the tab may be left.
        if (tab_ && tab_->hasUnsavedChanges()) refreshHeader();
        leaveTabThen([this, id] { state_.setSelectedGroupJournalId(id); });
    });
    connect(fullPdf_, &QPushButton::clicked, this, [this] { startJournalTask(this, printFullJournal()); });
    // A new journal is shown at once, so the shown tab is left first.
    connect(newJournal_, &QPushButton::clicked, this,
            [this] { leaveTabThen([this] { startJournalTask(this, createNewJournal()); }); });
    // No leave question is needed here: refreshHeader shows the empty page only when no tab is
    // held, so there is no sheet with edits in view.
    connect(firstJournal_, &QPushButton::clicked, this, [this] { startJournalTask(this, createNewJournal()); });
    // When this signal arrives the bar already stands on the new index. With unsaved edits it is
    // put back to tabIndex_ and moved again only after consent. Both moves block signals, since
    // otherwise each would re-enter this handler and ask or build a second time.
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
        if (!tab_ || !tab_->hasUnsavedChanges()) {
            showTab(index);
            return;
        }
        // The bar shows the left tab until it may be left.
        {
            const QSignalBlocker blocker(tabBar_);
            tabBar_->setCurrentIndex(tabIndex_);
        }
        leaveTabThen([this, index] {
            {
                const QSignalBlocker blocker(tabBar_);
                tabBar_->setCurrentIndex(index);
            }
            showTab(index);
        });
    });

    connect(&state_, &AppState::permissionsChanged, this, [this] {
        refreshHeader();
        if (tab_) showTab(tabBar_->currentIndex());
    });
    // Hidden until the first showEvent, because refreshHeader does nothing before watching_ is set
    // and these would otherwise stand there empty or without a journal to act on.
    status_->hide();
    picker_->hide();
    fullPdf_->hide();
    newJournal_->hide();
}

void GroupJournalScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event comes each time the page is switched to. Without this guard every visit would
    // add another set of connections and run each handler once more per change.
    if (watching_) return;
    // The shared reads start when the page is first shown, not when the shell builds its pages.
    watching_ = true;
    connect(&state_.groupJournalsList(), &AsyncResourceBase::changed, this, [this] { onListChanged(); });
    connect(&state_.nurseries(), &AsyncResourceBase::changed, this, [this] { refreshNurseries(); });
    connect(&state_, &AppState::selectedGroupJournalIdChanged, this, [this] { onListChanged(); });
    connect(&state_.dataRefreshTick(), &DataRefreshTickNotifier::changed, this, [this] { requestParts(); });
    // Edits saved or discarded while the tab is held: the screen moves on to the selected journal,
    // once the save or discard has finished its step.
    connect(&state_.unsavedChanges(), &UnsavedChangesNotifier::changed, this, [this] {
        if (held_ && !(tab_ && tab_->hasUnsavedChanges())) QTimer::singleShot(0, this, [this] { onListChanged(); });
    });
    // The settings are read now so that a new journal finds the director's name.
    (void)state_.appSettings().hasValue();
    // Both calls depend on watching_ being set above. Nurseries go first so that the picker labels
    // built afterwards already use whatever names are loaded.
    refreshNurseries();
    onListChanged();
}

GroupJournalScreen::~GroupJournalScreen() = default;

// tab_ can outlive a switch to another journal while the new lists load, so its existence alone
// does not mean that it is on screen. The stack index decides.
JournalTab* GroupJournalScreen::currentTab() const {
    return tabArea_->currentIndex() == AreaTabs ? tab_.data() : nullptr;
}

// parts_ may still belong to the journal picked before, so the ids are compared. While a tab is
// held the answer is no, which also keeps the full PDF disabled and makes printFullJournal return
// at once.
bool GroupJournalScreen::partsReady() const {
    if (held_) return false;
    const auto journal = selectedJournal();
    return journal && parts_ && parts_->journalId == journal->id;
}

QString GroupJournalScreen::headerStatusText() const {
    // isHidden reports only an explicit hide, unlike isVisible, which is also false while a parent
    // is not shown. The text can therefore be read even when the page itself is not on screen; the
    // other two label getters rely on the same thing.
    return status_->isHidden() ? QString() : status_->text();
}

QString GroupJournalScreen::tabAreaErrorText() const {
    return tabArea_->currentIndex() == AreaError ? tabAreaError_->text() : QString();
}

QString GroupJournalScreen::refreshErrorText() const {
    return refreshError_->isHidden() ? QString() : refreshError_->text();
}

QString GroupJournalScreen::heldNoticeText() const {
    return heldNotice_->isHidden() ? QString() : heldNotice_->text();
}

// A list without a value counts as not containing the journal.
bool GroupJournalScreen::isListed(const QString& journalId) const {
    if (const auto& list = state_.groupJournalsList().value())
        for (const db::GroupJournal& j : *list)
            if (j.id == journalId) return true;
    return false;
}

// Returns a copy, so callers can keep it across a co_await while the list is replaced. With A and
// B listed, a selected id of B gives B, while no id or the id of a journal no longer listed gives
// A. An absent or empty list gives nothing.
std::optional<db::GroupJournal> GroupJournalScreen::selectedJournal() const {
    const auto& list = state_.groupJournalsList().value();
    if (!list || list->empty()) return std::nullopt;
    if (const auto& id = state_.selectedGroupJournalId())
        for (const db::GroupJournal& j : *list)
            if (j.id == *id) return j;
    return list->front();
}

// The order matters. The hold is settled first because the three later steps read held_. Lists are
// requested before the tabs are refreshed, so a new request already counts as loading and an older
// error text is not shown for it. The final refresh is still needed when nothing was requested,
// for instance when only the journal's own fields changed.
void GroupJournalScreen::onListChanged() {
    holdUnsavedTab();
    refreshHeader();
    requestParts();
    refreshTabs();
}

// Compares the journal the tab was given with the one now selected. Suppose the tab edits A and a
// re-read lists only B: selectedJournal falls back to B, the ids differ, and A is copied into
// held_. Without edits, or once the ids match again, the hold is lifted and its notice removed.
void GroupJournalScreen::holdUnsavedTab() {
    const auto journal = selectedJournal();
    const bool dirty = tab_ && tab_->hasUnsavedChanges();
    // A journal deleted elsewhere, or a newer one listed first, would hand the tab another journal
    // and drop its edits: the tab keeps its journal until the user has answered.
    if (!dirty || (journal && journal->id == tab_->context().journal.id)) {
        held_.reset();
        heldNotice_->hide();
        return;
    }
    if (held_) return; // asked already; the edits stay until they are saved or discarded
    // A full copy rather than an id, since the journal may be gone from the list while its label
    // is still needed. It is set before the question starts, so a further list change during the
    // wait returns above and does not ask twice.
    held_ = tab_->context().journal;
    if (!isListed(held_->id)) {
        // Only a deletion gets the notice. A held journal that is still listed has simply lost the
        // selection, and the question alone is enough for that.
        heldNotice_->setText(QStringLiteral("A megnyitott „") + journal_texts::pickerLabel(*held_, {}) +
                             QStringLiteral("” csoportnaplót időközben törölték. A mentetlen bejegyzések még "
                                            "láthatók: mentsd vagy nyomtasd ki őket, mielőtt továbblépsz."));
        heldNotice_->show();
    }
    startJournalTask(this, askAboutHeldTab());
}

// Puts the tab's own question to the user and acts on the answer. Three outcomes follow: the held
// journal becomes the selected one again, the deleted one stays on screen, or the page moves on.
QCoro::Task<void> GroupJournalScreen::askAboutHeldTab() {
    const QPointer<GroupJournalScreen> self(this);
    const QPointer<JournalTab> tab = tab_;
    const bool mayLeave = co_await tab->confirmLeave();
    // The page can be destroyed while the question is open, so self is tested before any member is
    // touched. held_ may also have been lifted meanwhile by the unsavedChanges handler, and then
    // nothing is left to decide.
    if (!self || !held_) co_return;
    // Staying on a journal that is still listed picks it; a deleted one stays shown with its
    // notice until its edits are saved or discarded.
    if (!mayLeave && isListed(held_->id)) {
        // The selection signal leads back to onListChanged, where the ids now match and the hold
        // ends with the edits intact.
        state_.setSelectedGroupJournalId(held_->id);
        co_return;
    }
    // holdUnsavedTab looks at the edits again here: if they are gone the hold ends and the
    // selected journal loads, and if they remain the tab stays held without a second question.
    onListChanged();
}

// Derives the header and the body page from the list state in three cases: no list yet, an empty
// list, and a filled one. It can be called at any moment and any number of times, as it starts no
// reads of journal details.
void GroupJournalScreen::refreshHeader() {
    if (!watching_) return;
    auto& list = state_.groupJournalsList();
    const bool editor = state_.canEdit();
    const bool hasList = list.hasValue();
    // Only the first read shows as loading; later re-reads keep what is shown.
    if (!hasList) {
        // An error counts only when no read is running, so a retry after a failed first read shows
        // the loading text again instead of the old message.
        const bool failed = !list.isLoading() && list.hasError();
        status_->setText(failed ? QStringLiteral("Hiba: ") + list.errorMessage()
                                : QStringLiteral("Csoportnaplók betöltése..."));
        status_->show();
        picker_->hide();
        fullPdf_->hide();
        newJournal_->hide();
        bodyError_->setText(status_->text());
        body_->setCurrentIndex(failed ? BodyError : BodyLoading);
        refreshError_->hide();
        return;
    }
    status_->hide();
    // A failed re-read keeps the list it had, and says so until a read goes well.
    if (list.hasError())
        refreshError_->setText(
            QStringLiteral("A lista frissítése nem sikerült, a legutóbb betöltött csoportnaplók láthatók. Hiba: ") +
            list.errorMessage());
    // The visibility follows the error state on every call, so the next good read hides the
    // message without further work.
    refreshError_->setVisible(list.hasError());
    const auto& journals = *list.value();
    newJournal_->setVisible(editor);
    firstJournal_->setVisible(editor);
    if (journals.empty()) {
        // Clearing both the ids and the items makes the comparison below differ for the next
        // filled list, so the picker is then rebuilt in full.
        picker_->hide();
        fullPdf_->hide();
        pickerIds_.clear();
        picker_->clear();
        // A held tab stays on screen with its edits.
        body_->setCurrentIndex(held_ ? BodyContent : BodyEmpty);
        return;
    }
    QStringList ids;
    QStringList labels;
    for (const db::GroupJournal& j : journals) {
        ids << j.id;
        labels << journal_texts::pickerLabel(j, nurseryNames_);
    }
    const QSignalBlocker blocker(picker_);
    // Items are rebuilt only when ids or their order changed. If a group is merely renamed, only
    // the row whose label differs is rewritten.
    if (ids != pickerIds_ || picker_->count() != labels.size()) {
        picker_->clear();
        picker_->addItems(labels);
        pickerIds_ = ids;
    } else {
        for (int i = 0; i < labels.size(); ++i)
            if (picker_->itemText(i) != labels[i]) picker_->setItemText(i, labels[i]);
    }
    // A held tab's journal is shown as picked, or none when it was deleted.
    if (held_)
        picker_->setCurrentIndex(int(ids.indexOf(held_->id)));
    else if (const auto journal = selectedJournal())
        picker_->setCurrentIndex(int(ids.indexOf(journal->id)));
    picker_->show();
    fullPdf_->show();
    fullPdf_->setEnabled(partsReady());
    body_->setCurrentIndex(BodyContent);
}

// Turns the nursery list into an id-to-name map for the picker labels and the tab context. A list
// that has not loaded gives an empty map.
void GroupJournalScreen::refreshNurseries() {
    if (!watching_) return;
    QHash<QString, QString> names;
    if (const auto& list = state_.nurseries().value())
        for (const db::Nursery& n : *list) names.insert(n.id, n.name);
    // Unchanged names need no redraw. An empty map is let through on purpose of the condition: the
    // first call, made before any nursery has loaded, still draws the header.
    if (names == nurseryNames_ && !names.isEmpty()) return;
    nurseryNames_ = std::move(names);
    refreshHeader();
    refreshTabs();
}

// While a tab is held no lists of another journal are fetched, so parts_ keeps belonging to the
// sheet being edited. When the hold ends, onListChanged comes through here again and makes up for
// the skipped request.
void GroupJournalScreen::requestParts() {
    if (held_) return;
    if (const auto journal = selectedJournal()) loadDetails(journal->id, state_.dataRefreshTick().value());
}

// Handed to each tab as its callback. It follows the rule in loadDetails, so a read starts only if
// the journal or the tick differs from the last request.
void GroupJournalScreen::reload() {
    requestParts();
}

// Starts at most one read for each change of journal or tick. If journal A was requested at tick
// 4, further list changes at tick 4 return at once, and tick 5 starts a new read. The pair is
// remembered when the request starts, so a failed read is likewise repeated only after one of the
// two changes.
void GroupJournalScreen::loadDetails(const QString& journalId, int tick) {
    if (requestedJournalId_ == journalId && requestedTick_ == tick) return;
    requestedJournalId_ = journalId;
    requestedTick_ = tick;
    // Must be set, and the generation raised, before runLoad is called: a QCoro task runs at once
    // up to its first wait and could already reach the code that clears the flag.
    loading_ = true;
    const quint64 generation = ++generation_;
    auto task = runLoad(QPointer<GroupJournalScreen>(this), journalId, generation);
    Q_UNUSED(task); // runs on; it lands only while it is the newest request
    refreshTabs();
}

// Static and with all parameters by value, because the coroutine goes on after its caller has
// returned. A reference to the id would point to a local of requestParts that no longer exists,
// and the QPointer tells whether the page is still there.
QCoro::Task<void> GroupJournalScreen::runLoad(QPointer<GroupJournalScreen> self, QString journalId,
                                              quint64 generation) {
    std::shared_ptr<GroupJournalRepository> repo = self->state_.groupJournalRepository();
    // Filled privately and published only after all four reads succeeded, so the tabs never see a
    // mix of new and old lists.
    auto parts = std::make_shared<JournalParts>();
    parts->journalId = journalId;
    std::exception_ptr failure;
    try {
        // All four start at once and are awaited together.
        auto children = repo->listJournalChildren(journalId);
        auto careOrders = repo->listCareOrderVersions(journalId);
        auto schedules = repo->listSchedules(journalId);
        auto periodic = repo->listPeriodicRecords(journalId);
        parts->children = co_await std::move(children);
        parts->careOrders = co_await std::move(careOrders);
        parts->schedules = co_await std::move(schedules);
        parts->periodicRecords = co_await std::move(periodic);
    } catch (...) {
        failure = std::current_exception();
    }
    // Suppose A was requested as generation 1 and B as generation 2. When A's lists arrive, 1
    // differs from 2 and they are dropped. loading_ is left alone in that case, because B is still
    // under way.
    if (!self || generation != self->generation_) co_return;
    self->loading_ = false;
    if (failure) {
        // Lists already shown for this journal stay; a journal without any shows the failure.
        if (!self->parts_ || self->parts_->journalId != journalId) self->partsError_ = errorMessage(failure);
    } else {
        self->partsError_.reset();
        // The old object is not altered but replaced. A tab context or a running print that shares
        // it keeps a consistent set of lists.
        self->parts_ = std::move(parts);
    }
    self->refreshTabs();
}

// The parts are shared by pointer while the journal and the nurseries are copied. Callers must
// have checked that parts_ belongs to this journal, since it is passed on as it is.
JournalContext GroupJournalScreen::makeContext(const db::GroupJournal& journal) const {
    JournalContext context;
    context.journal = journal;
    context.nurseryName = journal_texts::nurseryName(journal, nurseryNames_);
    if (const auto& list = state_.nurseries().value()) context.nurseries = *list;
    context.parts = parts_;
    return context;
}

// Updates titles, the PDF button and the shown area for the selected journal. It does nothing
// during a hold, because setContext with another journal would replace the one being edited.
void GroupJournalScreen::refreshTabs() {
    const auto journal = selectedJournal();
    if (!journal || held_) return;
    const bool ready = parts_ && parts_->journalId == journal->id;
    // The whole journal prints only the picked journal's own lists.
    fullPdf_->setEnabled(ready);
    // Stands in for missing lists, so the titles show counts of 0 while waiting instead of the
    // previous journal's numbers.
    const JournalParts empty;
    const JournalParts& shown = ready ? *parts_ : empty;
    // The positions follow TabIndex, as the same index picks the tab class in showTab.
    const QString titles[TabCount] = {
        QStringLiteral("V. Napi jelenléti"),
        QStringLiteral("I. Gyermekek (%1)").arg(shown.children.size()),
        QStringLiteral("Nyitó • IV. Indító • IX. Zárás"),
        QStringLiteral("II. Gondozási sorrend (%1)").arg(shown.careOrders.size()),
        QStringLiteral("III. Napirend (%1)").arg(shown.schedules.size()),
        QStringLiteral("VI–VIII. Megbeszélés, Család, Látogatás (%1)").arg(shown.periodicRecords.size()),
    };
    for (int i = 0; i < TabCount; ++i)
        if (tabBar_->tabText(i) != titles[i]) tabBar_->setTabText(i, titles[i]);

    if (!ready) {
        // Another journal's lists are never handed over: the area waits for this journal's own.
        if (partsError_ && !loading_) {
            tabAreaError_->setText(QStringLiteral("Hiba: ") + *partsError_);
            tabArea_->setCurrentIndex(AreaError);
        } else {
            tabArea_->setCurrentIndex(AreaWaiting);
        }
        return;
    }
    // The first time the lists are ready no tab exists yet and showTab makes one. Later reads go
    // into the existing tab, which keeps its place on screen.
    if (!tab_)
        showTab(tabBar_->currentIndex());
    else
        tab_->setContext(makeContext(*journal));
    // Done last, so the tab has the new context before it becomes visible and does not briefly
    // show the previous journal.
    tabArea_->setCurrentIndex(AreaTabs);
}

// The callback runs either right here or after the question, so it must capture what it needs by
// value.
void GroupJournalScreen::leaveTabThen(std::function<void()> go) {
    if (!tab_ || !tab_->hasUnsavedChanges()) {
        go();
        return;
    }
    startJournalTask(this, leaveTabAndGo(std::move(go)));
}

// Takes the callback by value so that it lives in the coroutine until the answer comes. If the
// user stays, it is dropped unused; nothing has to be undone, as picker and bar were already put
// back before asking.
QCoro::Task<void> GroupJournalScreen::leaveTabAndGo(std::function<void()> go) {
    const QPointer<GroupJournalScreen> self(this);
    const QPointer<JournalTab> tab = tab_;
    const bool mayLeave = co_await tab->confirmLeave();
    if (self && mayLeave) go();
}

void GroupJournalScreen::showTab(int index) {
    // A tab is made anew whenever it is shown, as leaving it drops its unsaved state.
    if (tab_) {
        tabHostLayout_->removeWidget(tab_);
        // deleteLater removes the tab only when control is back in the event loop, which matters
        // if the call came from one of the tab's own signals. Until then the QPointer would still
        // point to it, hence the explicit null, and hiding it keeps it from being seen beside its
        // successor.
        tab_->hide();
        tab_->deleteLater();
        tab_ = nullptr;
    }
    const auto journal = selectedJournal();
    // Without the journal's own lists no tab is made, and tabIndex_ keeps its value. refreshTabs
    // calls again with the bar's current index once the lists have arrived, so the user's choice
    // of tab is not lost.
    if (!journal || !parts_ || parts_->journalId != journal->id) return;
    QPointer<GroupJournalScreen> self(this);
    JournalTab::Reload reload = [self] {
        if (self) self->reload();
    };
    JournalTab* tab = nullptr;
    switch (index) {
    case DailyTab:
        tab = new JournalDailyTab(state_, reload, tabHost_);
        break;
    case ChildrenTab:
        tab = new JournalChildrenTab(state_, reload, tabHost_);
        break;
    case CoverTab:
        tab = new JournalCoverTab(state_, reload, tabHost_);
        break;
    case CareOrderTab:
        tab = new JournalCareOrderTab(state_, reload, tabHost_);
        break;
    case ScheduleTab:
        tab = new JournalScheduleTab(state_, reload, tabHost_);
        break;
    // Covers PeriodicTab, the last entry of TabIndex.
    default:
        tab = new JournalPeriodicTab(state_, reload, tabHost_);
        break;
    }
    tab_ = tab;
    tabIndex_ = index;
    // The context is given before the tab is shown, so it has its journal and lists from the first
    // paint.
    tab->setContext(makeContext(*journal));
    tabHostLayout_->addWidget(tab);
    tab->show();
}

// Takes everything it needs before the wait: the shared lists, a copy of the journal, the nursery
// name and the settings. A re-read or another pick during the preview therefore does not change
// the document.
QCoro::Task<void> GroupJournalScreen::printFullJournal() {
    const auto journal = selectedJournal();
    if (!journal || !partsReady()) co_return;
    const std::shared_ptr<const JournalParts> parts = parts_;
    const db::GroupJournal picked = *journal;
    const QString nurseryName = journal_texts::nurseryName(picked, nurseryNames_);
    const auto& stored = state_.appSettings().value();
    // Settings that have not loaded yet are replaced by an empty map, and the printing goes ahead.
    const SettingsMap settings = stored ? *stored : SettingsMap();
    DocumentServices& services = state_.documentServices();
    const QString fileName = journal_texts::fullJournalFileName(picked.groupName, picked.academicYear);
    const QString title = journal_texts::fullJournalTitle(picked.groupName, picked.academicYear);
    // Only describes how to build the PDF; it is handed to the preview instead of being run here.
    // Captures are by value apart from the services, since it can run after later changes to
    // parts_.
    DocumentServices::BuildOperation build = [&services, parts, picked, nurseryName, settings] {
        return services.buildFullGroupJournalPdf(parts->careOrders, parts->children, picked, nurseryName,
                                                 parts->periodicRecords, parts->schedules, settings);
    };
    co_await services.showPdfPreview(std::move(build), this, fileName, title);
}

// Fills a dialog with fields, lets its save action store the journal, and selects the new journal
// only after the dialog was accepted. Cancelling leaves the selection and the tick as they were.
QCoro::Task<void> GroupJournalScreen::createNewJournal() {
    QPointer<GroupJournalScreen> self(this);
    auto* dialog = new FormDialog(QStringLiteral("newJournalDialog"), QStringLiteral("Új Csoportnapló megnyitása"),
                                  QStringLiteral("Csoportnapló létrehozása"), this);
    auto* nursery = new QComboBox(dialog);
    nursery->setObjectName(QStringLiteral("nurseryField"));
    // This entry holds index 0 and has no id attached. The save action relies on that position
    // when it tests for an index above 0.
    nursery->addItem(QStringLiteral("– Nincs kiválasztva –"));
    std::vector<db::Nursery> nurseries;
    if (const auto& list = state_.nurseries().value()) nurseries = *list;
    for (const db::Nursery& n : nurseries) nursery->addItem(n.name, n.id);
    // Preselects the first real nursery: with three loaded the index is 1, with none it stays on
    // the entry for no choice.
    nursery->setCurrentIndex(nurseries.empty() ? 0 : 1);
    dialog->body()->addWidget(journal_ui::labeled(QStringLiteral("Bölcsőde"), nursery, dialog));

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    QLineEdit* group = journal_ui::lineEdit(QStringLiteral("groupNameField"), QString(),
                                            QStringLiteral("pl. Micimackó csoport"), dialog);
    QLineEdit* year =
        journal_ui::lineEdit(QStringLiteral("academicYearField"), GroupJournalConstants::currentAcademicYearLabel(),
                             QStringLiteral("2026/2027"), dialog);
    nameRow->addWidget(journal_ui::labeled(QStringLiteral("Gyermekcsoport neve *"), group, dialog), 2);
    nameRow->addWidget(journal_ui::labeled(QStringLiteral("Nevelési év *"), year, dialog), 1);
    dialog->body()->addLayout(nameRow);
    QLineEdit* educator1 = journal_ui::lineEdit(QStringLiteral("educator1Field"), QString(), QString(), dialog);
    QLineEdit* educator2 = journal_ui::lineEdit(QStringLiteral("educator2Field"), QString(), QString(), dialog);
    QLineEdit* nanny = journal_ui::lineEdit(QStringLiteral("nannyField"), QString(), QString(), dialog);
    dialog->body()->addWidget(journal_ui::labeled(QStringLiteral("1. kisgyermeknevelő neve"), educator1, dialog));
    dialog->body()->addWidget(journal_ui::labeled(QStringLiteral("2. kisgyermeknevelő neve"), educator2, dialog));
    dialog->body()->addWidget(journal_ui::labeled(QStringLiteral("Bölcsődei dajka neve"), nanny, dialog));
    auto* mini = new QCheckBox(QStringLiteral("Mini bölcsőde (VI. Önreflexió nézet)"), dialog);
    mini->setObjectName(QStringLiteral("miniNurseryField"));
    dialog->body()->addWidget(mini);

    // One id per dialog, so that a retry after a failure can never make a second journal.
    const QString id = newId();
    // Shared between the save action, which writes them, and this coroutine, which reads them
    // after the dialog has ended. Either side can finish first without leaving the other with a
    // dangling reference.
    auto created = std::make_shared<std::optional<db::GroupJournal>>();
    auto auditFailure = std::make_shared<std::exception_ptr>();
    dialog->setSaveAction([this, self, id, created, auditFailure, nursery, group, year, educator1, educator2, nanny,
                           mini]() -> QCoro::Task<void> {
        journal_texts::NewJournalInput input;
        if (nursery->currentIndex() > 0) input.nurseryId = nursery->currentData().toString();
        input.groupName = group->text();
        input.academicYear = year->text();
        input.educator1Name = educator1->text();
        input.educator2Name = educator2->text();
        input.nannyName = nanny->text();
        input.isMiniNursery = mini->isChecked();
        QString director;
        // Settings not loaded yet leave the director's name empty, and the journal is still built.
        if (const auto& settings = state_.appSettings().value())
            director = settings->value(QStringLiteral("institution_director"));
        auto journal =
            journal_texts::buildNewJournal(input, director, id, HuDateUtils::nowUtcIso(), HuDateUtils::todayIso(),
                                           GroupJournalConstants::currentAcademicYearLabel());
        // No journal from the given input means that nothing is saved and created stays empty, so
        // the check after the dialog selects nothing.
        if (!journal) co_return;
        auto repo = state_.groupJournalRepository();
        auto auth = state_.authRepository();
        // The user is read before the first wait, so the audit entry names whoever was signed in
        // when saving began.
        const auto user = state_.currentUser();
        // If this throws, the action ends here: created stays empty and no audit entry is written
        // for a journal that was not stored.
        co_await repo->saveJournal(*journal);
        *created = journal;
        // The journal exists now: a failed audit entry is told, but the dialog closes.
        try {
            co_await auth->logAudit(QStringLiteral("CREATE"), QStringLiteral("group_journal"),
                                    journal->groupName + QStringLiteral(" (") + journal->academicYear +
                                        QLatin1Char(')'),
                                    QStringLiteral("Új Ormela Csoportnapló megnyitva"), user, journal->id);
        } catch (...) {
            *auditFailure = std::current_exception();
        }
    });
    fitDialog(dialog, 520);
    group->setFocus();
    const int result = co_await awaitDialog(dialog);
    // self comes first because the page may have gone while the dialog was open. The other two
    // tests let only an accepted dialog with a stored journal go on.
    if (!self || result != QDialog::Accepted || !*created) co_return;
    // As long as the list does not contain the new id, selectedJournal falls back to the first
    // entry. Once it is listed, the id already set here takes effect through onListChanged without
    // another call.
    state_.setSelectedGroupJournalId((*created)->id);
    state_.dataRefreshTick().bump();
    // Told last, after the new journal has been selected, because the failure concerns only the
    // audit entry.
    if (*auditFailure) showJournalError(this, *auditFailure);
}

} // namespace nidora
