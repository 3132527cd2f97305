/*
 * Builds the searchable list of children: a header with a button for a new application, a card of
 * filters, and a stacked body that shows progress, an error, an empty notice or the table. The
 * filters keep no state of their own; each user change is written to the shared AppState, and its
 * change signals lead back to the refresh methods, which redraw the controls. Reading starts with
 * the first show event, after which refreshList picks the body page each time the list resource
 * changes. Opening a row and creating a child both end in openChild, which selects the child and
 * switches page through the same state.
 */
#include "features/search/search_screen.h"

#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/chip.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/icons.h"
#include "core/widgets/page_states.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "features/search/children_table.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace nidora {

namespace {

// Each width is applied to the field and to the box around it, so a long caption cannot widen its
// place in the flow.
constexpr int kSearchWidth = 340;
constexpr int kYearWidth = 170;
constexpr int kStatusWidth = 200;

// A caption over a field, as the filter fields show their labels.
QWidget* captioned(const QString& caption, QWidget* field, int width, QWidget* parent) {
    // The fields arrive without a parent, and reparenting them to the box is what gives them an
    // owner. The box in turn belongs to the given parent.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* label = plainLabel(caption, box, 12, QFont::Medium, AppTheme::light().colors().onSurfaceVariant);
    layout->addWidget(label);
    field->setParent(box);
    field->setFixedWidth(width);
    layout->addWidget(field);
    box->setFixedWidth(width);
    return box;
}

} // namespace

// These texts serve as both label and filter value in the status combo, in this order, and
// statusColor compares against the same spellings. Changing one here alone would leave that status
// grey and filter by a text the stored rows do not carry.
const QStringList& SearchScreen::statuses() {
    static const QStringList list{
        QStringLiteral("Várólistás"),  QStringLiteral("Felvételt nyert"), QStringLiteral("Elutasítva"),
        QStringLiteral("Áthelyezték"), QStringLiteral("Befejezte"),       QStringLiteral("Sikertelen beszoktatás"),
    };
    return list;
}

// An absent status equals none of the texts, so it falls through to the same grey as an unknown
// one. The values are 0xAARRGGBB, hence the leading FF for full opacity.
QColor SearchScreen::statusColor(const std::optional<QString>& status) {
    // The register's own status colours, compared exactly as stored.
    if (status == QStringLiteral("Felvételt nyert")) return QColor::fromRgba(0xFF388E3C);
    if (status == QStringLiteral("Várólistás")) return QColor::fromRgba(0xFFEF6C00);
    if (status == QStringLiteral("Elutasítva")) return QColor::fromRgba(0xFFD32F2F);
    if (status == QStringLiteral("Áthelyezték")) return QColor::fromRgba(0xFF303F9F);
    if (status == QStringLiteral("Befejezte")) return QColor::fromRgba(0xFF546E7A);
    return QColor::fromRgba(0xFF757575);
}

SearchScreen::SearchScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("searchScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    // Both builders fetch the layout through layout() and cast it to QVBoxLayout, so it must be
    // installed before they run. Their call order is the vertical order on the page, and they
    // create the widgets that the refresh calls at the end of the constructor dereference.
    buildHeader();
    buildFilters();

    auto* listCard = new Card(this);
    listCard->setObjectName(QStringLiteral("childrenCard"));
    listCard->contentLayout()->setContentsMargins(1, 1, 1, 1);
    body_ = new QStackedWidget(listCard);
    body_->setObjectName(QStringLiteral("searchBody"));

    auto* loading = makeLoadingPage(body_, QStringLiteral("searchProgress"));
    // The page enumerators double as stack indexes in setCurrentIndex. insertWidget appends when
    // the index is past the end, so the pages have to go in by ascending index to land where the
    // enumerators point.
    body_->insertWidget(Loading, loading);

    const ColorScheme& colors = AppTheme::light().colors();
    error_ = plainLabel(QString(), body_, 14, QFont::Normal, colors.error);
    error_->setObjectName(QStringLiteral("searchError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    body_->insertWidget(Failed, error_);

    QLabel* empty =
        plainLabel(QStringLiteral("Nincs a szűrésnek megfelelő gyermek. Kattints az \"Új felvételi kérelem\" gombra."),
                   body_, 14, QFont::Normal, AppTheme::light().mutedText());
    empty->setObjectName(QStringLiteral("searchEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    body_->insertWidget(Empty, empty);

    table_ = new ChildrenTable(body_);
    connect(table_, &ChildrenTable::openRequested, this, &SearchScreen::openChild);
    body_->insertWidget(List, table_);
    body_->setCurrentIndex(Loading);
    listCard->contentLayout()->addWidget(body_);
    layout->addWidget(listCard, 1);

    connect(&state_, &AppState::permissionsChanged, this, &SearchScreen::refreshPermissions);
    connect(&state_, &AppState::selectedYearChanged, this, &SearchScreen::refreshYears);
    connect(&state_, &AppState::statusFilterChanged, this, &SearchScreen::refreshStatus);
    // Another page may set the search text (the dashboard's jump empties it): the input follows.
    connect(&state_, &AppState::searchQueryChanged, this, [this](const QString& text) {
        // Setting an equal text would still move the cursor to the end, which would disturb
        // someone typing in the middle of the word when their own change comes back from the
        // state.
        if (search_->text() != text) search_->setText(text);
    });
    // Fills the controls once from the current state, since the connections above report only
    // later changes. With following_ still false, refreshYears does not touch the year resource
    // here.
    refreshPermissions();
    refreshYears();
    refreshStatus();
}

SearchScreen::~SearchScreen() = default;

void SearchScreen::buildHeader() {
    const AppTheme& theme = AppTheme::light();
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(QStringLiteral("Gyermekek és Keresés"), this, 22, QFont::Bold, theme.colors().onSurface);
    title->setObjectName(QStringLiteral("pageTitle"));
    texts->addWidget(title);
    institution_ = plainLabel(QStringLiteral("DEMÓ intézmény"), this, 13, QFont::Normal, theme.mutedText());
    institution_->setObjectName(QStringLiteral("institutionName"));
    texts->addWidget(institution_);
    row->addLayout(texts, 1);
    newButton_ =
        new Button(QStringLiteral("person_add"), QStringLiteral("Új felvételi kérelem"), Button::Variant::Filled, this);
    newButton_->setObjectName(QStringLiteral("newApplicationButton"));
    connect(newButton_, &QPushButton::clicked, this, [this] { startDetached(createNewChild()); });
    row->addWidget(newButton_, 0, Qt::AlignTop);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void SearchScreen::buildFilters() {
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("filterCard"));
    auto* area = new QWidget(card);
    auto* flow = new FlowLayout(area, 16, 12);
    flow->setContentsMargins(0, 0, 0, 0);

    search_ = new QLineEdit(state_.searchQuery());
    search_->setObjectName(QStringLiteral("searchInput"));
    search_->setMinimumHeight(36);
    search_->addAction(Icons::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    clearAction_ = search_->addAction(Icons::icon(QStringLiteral("close")), QLineEdit::TrailingPosition);
    clearAction_->setObjectName(QStringLiteral("clearSearch"));
    clearAction_->setToolTip(QStringLiteral("Keresés törlése"));
    // The initial text was given to the constructor, before textChanged was connected, so the
    // first visibility has to be set by hand.
    clearAction_->setVisible(!search_->text().isEmpty());
    // Only the user's typing is written: a text set from the state does not echo back.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.setSearchQuery(text); });
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { clearAction_->setVisible(!text.isEmpty()); });
    // clear() emits textChanged but not textEdited, so the state would keep the old query without
    // the explicit write.
    connect(clearAction_, &QAction::triggered, this, [this] {
        search_->clear();
        state_.setSearchQuery(QString());
    });
    flow->addWidget(
        captioned(QStringLiteral("Keresés név, TAJ, anyja neve vagy szülő alapján"), search_, kSearchWidth, area));

    year_ = new QComboBox;
    year_->setObjectName(QStringLiteral("yearFilter"));
    year_->setMinimumHeight(36);
    // activated fires only for a choice made by the user, so rebuilding the items never writes to
    // the state. The "Minden év" item carries an invalid QVariant, which becomes nullopt, meaning
    // no year filter.
    connect(year_, &QComboBox::activated, this, [this](int index) {
        const QVariant data = year_->itemData(index);
        state_.setSelectedYear(data.isValid() ? std::optional<int>(data.toInt()) : std::nullopt);
    });
    flow->addWidget(captioned(QStringLiteral("Aktuális év"), year_, kYearWidth, area));

    status_ = new QComboBox;
    status_->setObjectName(QStringLiteral("statusFilter"));
    status_->setMinimumHeight(36);
    connect(status_, &QComboBox::activated, this, [this](int index) {
        const QVariant data = status_->itemData(index);
        state_.setStatusFilter(data.isValid() ? std::optional<QString>(data.toString()) : std::nullopt);
    });
    flow->addWidget(captioned(QStringLiteral("Státusz"), status_, kStatusWidth, area));

    count_ = new Chip(QStringLiteral("child_care"), QString(), area);
    count_->setObjectName(QStringLiteral("resultCount"));
    count_->setCheckable(false);
    count_->setFocusPolicy(Qt::NoFocus);
    // Stays hidden until refreshList has a finished result to count.
    count_->hide();
    // Level with the fields, under the captions' line.
    auto* countBox = new QWidget(area);
    auto* countLayout = new QVBoxLayout(countBox);
    countLayout->setContentsMargins(0, 20, 0, 0);
    countLayout->addWidget(count_);
    count_->setParent(countBox);
    flow->addWidget(countBox);

    card->contentLayout()->addWidget(area);
    static_cast<QVBoxLayout*>(layout())->addWidget(card);
}

// Show events come again whenever the page is revisited; the flag keeps the connections from being
// made twice, which would run every refresh twice.
void SearchScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (following_) return;
    // The reads start with the first showing and are followed from then on, shown or hidden.
    following_ = true;
    connect(&state_.childrenList(), &AsyncResourceBase::changed, this, &SearchScreen::refreshList);
    connect(&state_.availableYears(), &AsyncResourceBase::changed, this, &SearchScreen::refreshYears);
    connect(&state_.appSettings(), &AsyncResourceBase::changed, this, &SearchScreen::refreshInstitution);
    // A resource may already hold its value from earlier use and would then send no change, so
    // each one is drawn once right after connecting.
    refreshInstitution();
    refreshYears();
    refreshList();
}

// Falls back to the default name while the settings are unread or lack the key, so the label is
// never left with a stale name.
void SearchScreen::refreshInstitution() {
    QString name = QStringLiteral("DEMÓ intézmény");
    if (const auto& settings = state_.appSettings().value())
        if (const auto stored = settings->find(QStringLiteral("institution_name"))) name = *stored;
    institution_->setText(name);
}

// A selected year missing from the available ones is added, so the combo can always show the
// active filter. With 2025 and 2023 available and 2024 selected, the items become "Minden év",
// 2025, 2024, 2023 and index 3 is chosen. Without such an addition the years keep the order they
// were read in.
void SearchScreen::refreshYears() {
    std::vector<int> years;
    if (following_)
        if (const auto& available = state_.availableYears().value()) years = *available;
    const std::optional<int> selected = state_.selectedYear();
    if (selected && std::find(years.begin(), years.end(), *selected) == years.end()) {
        years.push_back(*selected);
        std::sort(years.begin(), years.end(), std::greater<>());
    }
    const QSignalBlocker blocker(year_);
    year_->clear();
    year_->addItem(QStringLiteral("Minden év"), QVariant());
    for (int year : years) year_->addItem(QString::number(year), year);
    year_->setCurrentIndex(selected ? year_->findData(*selected) : 0);
}

void SearchScreen::refreshStatus() {
    const std::optional<QString>& selected = state_.statusFilter();
    const QSignalBlocker blocker(status_);
    status_->clear();
    status_->addItem(QStringLiteral("Minden státusz"), QVariant());
    for (const QString& status : statuses()) status_->addItem(status, status);
    // A filter value outside the fixed list gets its own last item; otherwise findData would
    // return -1 and the combo would look blank while the filter still applied.
    if (selected && !statuses().contains(*selected)) status_->addItem(*selected, *selected);
    status_->setCurrentIndex(selected ? status_->findData(*selected) : 0);
}

// Runs on every change of the list resource. A finished failure wins over an older value, and a
// first read without any value shows progress.
void SearchScreen::refreshList() {
    auto& list = state_.childrenList();
    // The previous list stays while the next one is read.
    if (list.hasError() && !list.isLoading()) {
        error_->setText(QStringLiteral("Hiba: ") + list.errorMessage());
        body_->setCurrentIndex(Failed);
        count_->hide();
        return;
    }
    if (!list.hasValue()) {
        body_->setCurrentIndex(Loading);
        count_->hide();
        return;
    }
    // A re-read over an existing value leaves the page, count and scroll position untouched until
    // it finishes.
    if (list.isLoading()) return;
    const std::vector<ChildSummary>& rows = *list.value();
    count_->setText(QStringLiteral("Találatok: %1 fő").arg(rows.size()));
    count_->show();
    // The filters the shown rows were read for: a tick's re-read of the same ones keeps the place.
    const ChildListFilter shown(state_.searchQuery(), state_.selectedYear(), state_.statusFilter());
    // On the first result shownFilter_ is empty, so the table starts afresh. Later, a re-read
    // under year 2024 with the same search and status gives true, while switching to 2025 gives
    // false and drops the old scroll position.
    const bool same = shownFilter_ && shownFilter_->search == shown.search && shownFilter_->year == shown.year &&
                      shownFilter_->status == shown.status;
    shownFilter_ = shown;
    // setRows takes its vector by value, so the table gets its own copy and does not depend on the
    // resource keeping this one.
    table_->setRows(rows, same);
    body_->setCurrentIndex(rows.empty() ? Empty : List);
}

void SearchScreen::refreshPermissions() {
    newButton_->setVisible(state_.canEdit());
}

// The child is selected before the page changes, so code reacting to the page switch already reads
// the new id. The page is 2 for the application or 3 for the agreement.
void SearchScreen::openChild(const QString& childId, int page) {
    state_.setSelectedChildId(childId);
    state_.setSelectedNavIndex(page);
}

// Creates an empty child, logs it, then opens it. The screen or the state may be destroyed during
// either co_await, so members are reached afterwards only through a checked QPointer. The
// creating_ flag turns away a second start while one is running.
QCoro::Task<void> SearchScreen::createNewChild() {
    const QPointer<SearchScreen> self(this);
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    if (!user || !state_.canEdit() || creating_) co_return;
    creating_ = true;
    newButton_->setEnabled(false);
    AppState& state = state_;
    const QPointer<AppState> stateAlive(&state_);
    const auto finish = [self] {
        if (!self) return;
        self->creating_ = false;
        self->newButton_->setEnabled(true);
    };
    const auto report = [self](const QString& message) {
        if (self) Snackbar::show(self, QStringLiteral("Létrehozási hiba: ") + message, SnackbarKind::Error);
    };

    // Local shared pointers keep both repositories alive across the suspensions, even if the state
    // that handed them out is gone.
    const std::shared_ptr<NidoraRepository> repository = state.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state.authRepository();
    QString childId;
    try {
        // The new child is created under the year being filtered on, or with nullopt when all
        // years are shown.
        childId = co_await repository->createEmptyChild(state.selectedYear());
    } catch (...) {
        // The message must be taken inside the handler, where current_exception still refers to
        // this failure. Nothing was created, so the lists are not refreshed and the button becomes
        // usable again.
        const QString message = errorMessage(std::current_exception());
        finish();
        report(message);
        co_return;
    }

    QString auditFailure;
    try {
        co_await auth->logAudit(QStringLiteral("CREATE"), QStringLiteral("child"), QStringLiteral("Új gyermek"),
                                QStringLiteral("Új felvételi kérelem létrehozva"), user, childId);
    } catch (...) {
        // The failure is only remembered here, so that it cannot stop the refresh and opening
        // below; it is reported last.
        auditFailure = errorMessage(std::current_exception());
    }
    // The child exists whatever became of the entry: the lists must show it and it opens.
    if (stateAlive) state.dataRefreshTick().bump();
    // The refresh above needs only the state, so it happens even when this screen is already gone;
    // the remaining steps need the screen itself.
    if (!self) co_return;
    finish();
    openChild(childId, 2);
    if (!auditFailure.isEmpty()) report(auditFailure);
}

} // namespace nidora
