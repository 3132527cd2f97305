/*
 * Shows the enrollment book of one year, narrowed by nursery and admission, and prints it. The
 * choices form a key, which is none until an offered year is chosen. A changed key starts a new
 * asynchronous read, and the body switches between prompt, loading, error and content by comparing
 * the current key with the result that landed. The lists of years and nurseries count as empty
 * until the page is first shown. Printing runs as a detached coroutine that takes the entries on
 * display or, without them, reads its own.
 */
#include "features/enrollment_book/enrollment_book_screen.h"

#include "core/pdf/document_services.h"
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
#include "dialog_await.h"
#include "features/enrollment_book/book_year_dialog.h"
#include "features/enrollment_book/enrollment_book_table.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace nidora {

namespace {

constexpr int kYearWidth = 210;
constexpr int kNurseryWidth = 220;
// The prompt offers at most this many years as buttons; the combo box lists them all.
constexpr int kPromptYears = 8;
constexpr int kNoteWidth = 560;
// The book's own marker colours, not the theme's roles.
constexpr QRgb kYearMissingBorder = 0xFFF57C00;

QString yearText(int year) {
    return QStringLiteral("%1. év").arg(year);
}

// Takes a field created without a parent and makes the captioned box its owner.
QWidget* captioned(const QString& caption, QWidget* field, int width, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(plainLabel(caption, box, 12, QFont::Medium, AppTheme::light().colors().onSurfaceVariant));
    field->setParent(box);
    field->setFixedWidth(width);
    layout->addWidget(field);
    return box;
}

// The shared pointer is a parameter so that the repository lives until the read ends, even if the
// app state replaces it meanwhile. The key goes into the result, which lets refreshBody tell which
// choices the entries belong to.
QCoro::Task<EnrollmentBookScreen::Book> readBook(std::shared_ptr<NidoraRepository> repository,
                                                 EnrollmentBookScreen::BookKey key) {
    std::vector<EnrollmentBookEntry> entries =
        co_await repository->listEnrollmentBook(key.year, key.nurseryId, key.onlyAdmitted);
    EnrollmentBookScreen::Book book;
    book.key = std::move(key);
    book.entries = std::move(entries);
    co_return book;
}

// Gives a result without a key, so a refresh with no year chosen needs no database read and its
// result matches no real choice.
QCoro::Task<EnrollmentBookScreen::Book> noBook() {
    co_return EnrollmentBookScreen::Book();
}

} // namespace

EnrollmentBookScreen::EnrollmentBookScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("enrollmentBookScreen"));
    // One read per year, nursery, flag and tick, however often the page is painted.
    book_ = std::make_unique<AsyncResource<Book>>([this]() -> QCoro::Task<Book> {
        // The loader is not a coroutine itself: it takes the key when called and passes a copy on,
        // so choices changed later do not alter a read already running.
        const std::optional<BookKey> key = currentKey();
        if (!key) return noBook();
        return readBook(state_.nidoraRepository(), *key);
    });
    // With a tick or a new repository the data changes while the key stays the same. Both
    // therefore refresh the resource directly, as the comparison in keyMaybeChanged would see
    // nothing to do.
    connect(&state_.dataRefreshTick(), &DataRefreshTickNotifier::changed, book_.get(), &AsyncResourceBase::refresh);
    connect(&state_, &AppState::nidoraRepositoryChanged, book_.get(), &AsyncResourceBase::refresh);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    buildHeader(layout);

    body_ = new QStackedWidget(this);
    body_->setObjectName(QStringLiteral("bookBody"));
    // The enum values serve as page indexes in refreshBody. QStackedWidget appends a page whose
    // index is out of range, so the pages have to go in by ascending index.
    body_->insertWidget(Prompt, buildPrompt());

    auto* loading = makeLoadingPage(body_, QStringLiteral("bookProgress"));
    body_->insertWidget(Loading, loading);

    error_ = makeErrorPage(body_, QStringLiteral("bookError"));
    body_->insertWidget(Failed, error_);
    body_->insertWidget(Content, buildContent());
    layout->addWidget(body_, 1);

    // These come last because each of them ends in refreshBody, which uses the title, the body and
    // the pages built above. The page is not following yet, so the controls start without years
    // and with the all-nurseries entry alone.
    refreshYears();
    refreshNurseries();
    refreshBody();
}

EnrollmentBookScreen::~EnrollmentBookScreen() = default;

void EnrollmentBookScreen::buildHeader(QVBoxLayout* layout) {
    const AppTheme& theme = AppTheme::light();
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = plainLabel(QStringLiteral("Felvételi könyv"), this, 22, QFont::Bold, theme.colors().onSurface);
    title_->setObjectName(QStringLiteral("pageTitle"));
    texts->addWidget(title_);
    QLabel* subtitle = plainLabel(QStringLiteral("Hivatalos fekvő A4 nyilvántartás (C.3354-10 / SZ.NY.3354-10) – "
                                                 "éves sorszámozással és hitelesítéssel"),
                                  this, 13, QFont::Normal, theme.mutedText());
    subtitle->setObjectName(QStringLiteral("bookSubtitle"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    year_ = new QComboBox;
    year_->setObjectName(QStringLiteral("bookYear"));
    year_->setMinimumHeight(36);
    year_->setPlaceholderText(QStringLiteral("Válassz évet (kötelező)"));
    // The activated signal comes only from the user, not from setCurrentIndex, so refreshYears can
    // set the index without coming back here. Picking the same year again ends at the comparison
    // in setChosenYear.
    connect(year_, &QComboBox::activated, this, [this](int index) {
        const QVariant data = year_->itemData(index);
        if (data.isValid()) setChosenYear(data.toInt());
    });
    row->addWidget(captioned(QStringLiteral("Év kiválasztása *"), year_, kYearWidth, this), 0, Qt::AlignTop);

    nursery_ = new QComboBox;
    nursery_->setObjectName(QStringLiteral("bookNursery"));
    nursery_->setMinimumHeight(36);
    connect(nursery_, &QComboBox::activated, this, [this](int index) {
        const QVariant data = nursery_->itemData(index);
        // The first entry, for all nurseries, carries an invalid QVariant, which becomes none: no
        // narrowing by nursery.
        setNurseryId(data.isValid() ? std::optional<QString>(data.toString()) : std::nullopt);
    });
    row->addWidget(captioned(QStringLiteral("Bölcsőde"), nursery_, kNurseryWidth, this), 0, Qt::AlignTop);

    admittedChip_ = new Chip(QStringLiteral("Csak felvett / gondozott"), this);
    admittedChip_->setObjectName(QStringLiteral("onlyAdmitted"));
    // Set before the signal is connected, so the starting state does not count as a change.
    admittedChip_->setChecked(onlyAdmitted_);
    admittedChip_->setToolTip(
        QStringLiteral("A várólistás és elutasított jelentkezők kihagyása a hivatalos felvételi könyvből"));
    connect(admittedChip_, &QPushButton::toggled, this, [this](bool checked) { setOnlyAdmitted(checked); });
    auto* chipBox = new QWidget(this);
    auto* chipLayout = new QVBoxLayout(chipBox);
    // The top margin takes the place of the caption that the combo boxes beside it have.
    chipLayout->setContentsMargins(0, 22, 0, 0);
    admittedChip_->setParent(chipBox);
    chipLayout->addWidget(admittedChip_);
    row->addWidget(chipBox, 0, Qt::AlignTop);
    layout->addLayout(row);
}

QWidget* EnrollmentBookScreen::buildPrompt() {
    const AppTheme& theme = AppTheme::light();
    auto* page = new QWidget(body_);
    auto* outer = new QVBoxLayout(page);
    outer->addStretch(1);
    auto* card = new Card(page);
    card->setObjectName(QStringLiteral("bookPrompt"));
    // A fixed width lets the wrapped note and the year buttons take the height they need.
    card->setFixedWidth(kNoteWidth + 80);
    QVBoxLayout* layout = card->contentLayout();
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(14);
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::pixmap(QStringLiteral("calendar_month"), 48, theme.seed(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel* heading = plainLabel(QStringLiteral("Válassz évet a Felvételi könyv megtekintéséhez és nyomtatásához"),
                                 card, 16, QFont::Bold, theme.colors().onSurface);
    heading->setObjectName(QStringLiteral("promptHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    QLabel* note = plainLabel(
        QStringLiteral("A jogszabályi előírások (Gyvt. 134–139. §, 15/1998. NM rendelet, 235/1997. Korm. rendelet) "
                       "szerint a felvételi könyv sorszámozása minden év elején 1-től indul, a folyamatosan gondozott "
                       "gyermekek új évben ismét bejegyzésre kerülnek, az év végi lezáráskor pedig pecséttel és "
                       "vezetői aláírással hitelesítve megőrzendő (nem selejtezhető)."),
        card, 13, QFont::Normal, theme.mutedText());
    note->setObjectName(QStringLiteral("promptNote"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);

    // Empty for now: refreshYears fills it once years are known and hides it when there are none.
    yearButtons_ = new QWidget(card);
    yearButtons_->setObjectName(QStringLiteral("promptYears"));
    yearButtonsLayout_ = new FlowLayout(yearButtons_, 8, 8);
    yearButtonsLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(yearButtons_);

    auto* print = new Button(QStringLiteral("print"), QStringLiteral("Felvételi könyv nyomtatása"),
                             Button::Variant::Outlined, card);
    print->setObjectName(QStringLiteral("promptPrint"));
    // No entries are handed over, so printBook reads them itself, after asking for the year if
    // none is chosen.
    connect(print, &QPushButton::clicked, this, [this] { startPrint(std::nullopt); });
    layout->addWidget(print, 0, Qt::AlignHCenter);

    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(card);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(2);
    return page;
}

QWidget* EnrollmentBookScreen::buildContent() {
    const AppTheme& theme = AppTheme::light();
    auto* page = new QWidget(body_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* summary = new QFrame(page);
    summary->setObjectName(QStringLiteral("bookSummary"));
    summary->setStyleSheet(QStringLiteral("#bookSummary { background: %1; border: 1px solid %2; border-radius: 12px; }")
                               .arg(cssColor(withOpacity(theme.seed(), 0.06)), cssColor(theme.cardBorder())));
    auto* row = new QHBoxLayout(summary);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* badge = new QLabel(summary);
    badge->setPixmap(Icons::pixmap(QStringLiteral("verified"), 28, theme.seed(), devicePixelRatioF()));
    row->addWidget(badge, 0, Qt::AlignVCenter);
    summary_ = plainLabel(QString(), summary, 13, QFont::Medium, theme.colors().onSurface);
    summary_->setObjectName(QStringLiteral("bookSummaryText"));
    summary_->setWordWrap(true);
    row->addWidget(summary_, 1);
    printButton_ = new Button(QStringLiteral("print"), QString(), Button::Variant::Filled, summary);
    printButton_->setObjectName(QStringLiteral("bookPrint"));
    connect(printButton_, &QPushButton::clicked, this, [this] {
        // Prints what is on display only if it belongs to the current choices. The test for a key
        // of its own is needed because two missing keys compare equal, which would let the result
        // of noBook through.
        const Book* landed = book_->value() ? &*book_->value() : nullptr;
        if (landed && landed->key && landed->key == currentKey()) startPrint(landed->entries);
    });
    row->addWidget(printButton_, 0, Qt::AlignVCenter);
    layout->addWidget(summary);

    auto* card = new Card(page);
    card->setObjectName(QStringLiteral("bookTableCard"));
    card->contentLayout()->setContentsMargins(1, 1, 1, 1);
    tableArea_ = new QStackedWidget(card);
    empty_ = plainLabel(QString(), tableArea_, 14, QFont::Normal, theme.mutedText());
    empty_->setObjectName(QStringLiteral("bookEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    tableArea_->addWidget(empty_);
    table_ = new EnrollmentBookTable(tableArea_);
    tableArea_->addWidget(table_);
    card->contentLayout()->addWidget(tableArea_);
    layout->addWidget(card, 1);
    return page;
}

// The flag is raised before the two refreshes below, because years() and nurseryNames() give
// nothing without it. It also keeps a later showing from connecting the signals a second time.
void EnrollmentBookScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (following_) return;
    // The page reads from its first showing on, and follows every tick from then, shown or hidden.
    following_ = true;
    connect(&state_.availableYears(), &AsyncResourceBase::changed, this, &EnrollmentBookScreen::refreshYears);
    connect(&state_.nurseries(), &AsyncResourceBase::changed, this, &EnrollmentBookScreen::refreshNurseries);
    connect(book_.get(), &AsyncResourceBase::changed, this, [this] {
        // Counts finished reads, failed ones included. It has to go up before refreshBody runs,
        // which fills the table only when this number differs from the one it filled last.
        if (!book_->isLoading()) ++landedBooks_;
        refreshBody();
    });
    state_.appSettings().value(); // at hand for the first print
    // The signals connected above report later changes only; lists that are already there are
    // taken over here.
    refreshYears();
    refreshNurseries();
}

// ---- state ----

std::vector<int> EnrollmentBookScreen::years() {
    // Until the first showing the shared list is not even asked, so building the page sets nothing
    // going.
    if (!following_) return {};
    const auto& available = state_.availableYears().value();
    return available ? *available : std::vector<int>();
}

QHash<QString, QString> EnrollmentBookScreen::nurseryNames() {
    QHash<QString, QString> names;
    if (following_)
        if (const auto& nurseries = state_.nurseries().value())
            for (const db::Nursery& n : *nurseries) names.insert(n.id, n.name);
    return names;
}

// The chosen year counts only while it is on offer. With 2025 and 2024 offered, a chosen 2019
// gives none and the prompt shows, but the choice is kept: once 2019 joins the list it takes
// effect without being picked again.
std::optional<int> EnrollmentBookScreen::effectiveYear() {
    if (!chosenYear_) return std::nullopt;
    const std::vector<int> available = years();
    if (std::find(available.begin(), available.end(), *chosenYear_) == available.end()) return std::nullopt;
    return chosenYear_;
}

// The one place where the choices become a key. The loader, the body and the print button all
// compare against it, so a new filter has to be added here and to BookKey.
std::optional<EnrollmentBookScreen::BookKey> EnrollmentBookScreen::currentKey() {
    const std::optional<int> year = effectiveYear();
    if (!year) return std::nullopt;
    BookKey key;
    key.year = *year;
    key.nurseryId = nurseryId_;
    key.onlyAdmitted = onlyAdmitted_;
    return key;
}

void EnrollmentBookScreen::setChosenYear(std::optional<int> year) {
    if (chosenYear_ == year) return;
    chosenYear_ = year;
    // Goes through refreshYears, not straight to the key check, so that the combo box follows a
    // year picked with a prompt button or in the print dialog.
    refreshYears();
}

void EnrollmentBookScreen::setNurseryId(std::optional<QString> nurseryId) {
    if (nurseryId_ == nurseryId) return;
    nurseryId_ = std::move(nurseryId);
    // Brings the combo box in line and, if the landed list does not hold this id, falls back to
    // all nurseries before the key is compared.
    refreshNurseries();
}

void EnrollmentBookScreen::setOnlyAdmitted(bool onlyAdmitted) {
    if (onlyAdmitted_ != onlyAdmitted) {
        onlyAdmitted_ = onlyAdmitted;
        keyMaybeChanged();
    }
    // Keeps the chip in step when the call did not come from the chip; the blocker stops
    // setChecked from calling this method again.
    const QSignalBlocker blocker(admittedChip_);
    admittedChip_->setChecked(onlyAdmitted_);
}

// Runs after every change of a choice and every refresh of the two lists. Comparing with the last
// requested key spares needless reads: a list of years that lands again with the chosen year still
// in it starts none. The body is refreshed either way, since the lists may have changed without
// the key.
void EnrollmentBookScreen::keyMaybeChanged() {
    const std::optional<BookKey> key = currentKey();
    if (key != requestedKey_) {
        requestedKey_ = key;
        // A changed key reads at once; ticks and rebuilt repositories read through the resource.
        if (following_) book_->refresh();
    }
    refreshBody();
}

// ---- controls ----

void EnrollmentBookScreen::refreshYears() {
    const std::vector<int> available = years();
    const QSignalBlocker blocker(year_);
    // Rebuilt only when the offered years change: a year button is never deleted by its own click.
    if (available != shownYears_) {
        shownYears_ = available;
        year_->clear();
        for (int year : available) year_->addItem(yearText(year), year);
        // takeAt gives up the layout item but not its button, so both are deleted here.
        while (QLayoutItem* item = yearButtonsLayout_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (std::size_t i = 0; i < available.size() && i < std::size_t(kPromptYears); ++i) {
            const int year = available[i];
            auto* button = new Button(QString::number(year) + QStringLiteral(". év megnyitása"), Button::Variant::Tonal,
                                      yearButtons_);
            button->setObjectName(QStringLiteral("openYear%1").arg(year));
            connect(button, &QPushButton::clicked, this, [this, year] { setChosenYear(year); });
            yearButtonsLayout_->addWidget(button);
        }
        yearButtons_->setVisible(!available.empty());
    }
    // findData gives -1 for a year that is not on offer, which shows the placeholder and, through
    // refreshBody, the warning border.
    year_->setCurrentIndex(chosenYear_ ? year_->findData(*chosenYear_) : -1);
    keyMaybeChanged();
}

void EnrollmentBookScreen::refreshNurseries() {
    // Only a list that has landed and is not being read again can prove a nursery gone. Judged
    // earlier, an empty list would throw away a valid choice.
    const bool landed = following_ && state_.nurseries().hasValue() && !state_.nurseries().isLoading();
    const QHash<QString, QString> names = nurseryNames();
    // A nursery deleted meanwhile no longer narrows the book.
    if (landed && nurseryId_ && !names.contains(*nurseryId_)) nurseryId_.reset();
    {
        const QSignalBlocker blocker(nursery_);
        nursery_->clear();
        nursery_->addItem(QStringLiteral("Összes bölcsőde"), QVariant());
        if (following_)
            if (const auto& nurseries = state_.nurseries().value())
                for (const db::Nursery& n : *nurseries) {
                    // The id is the data and the name is only shown; the tooltip repeats it
                    // because the box has a fixed width and may cut a long name.
                    nursery_->addItem(n.name, n.id);
                    nursery_->setItemData(nursery_->count() - 1, n.name, Qt::ToolTipRole);
                }
        // Entry 0 stands for all nurseries. An id that is not in the list gives -1, which is
        // raised to 0 so that the box is not left blank.
        const int index = nurseryId_ ? nursery_->findData(*nurseryId_) : 0;
        nursery_->setCurrentIndex(std::max(0, index));
    }
    keyMaybeChanged();
}

// Depends on the combo box's index, so it has to run after refreshYears has set that; an empty
// sheet takes the border away again.
void EnrollmentBookScreen::refreshYearBorder() {
    const QString sheet = year_->currentIndex() < 0 ? QStringLiteral("QComboBox#bookYear { border: 1.5px solid %1; }")
                                                          .arg(cssColor(QColor::fromRgba(kYearMissingBorder)))
                                                    : QString();
    // Setting a style sheet repolishes the box even when unchanged; the body refreshes often.
    if (year_->styleSheet() != sheet) year_->setStyleSheet(sheet);
}

// Picks the page from the key first and the state of the read second. It may be called at any time
// and as often as needed: the costly filling of the table has its own guard below.
void EnrollmentBookScreen::refreshBody() {
    const std::optional<BookKey> key = currentKey();
    title_->setText(key ? QStringLiteral("Felvételi könyv – %1").arg(key->year) : QStringLiteral("Felvételi könyv"));
    refreshYearBorder();
    if (!key) {
        body_->setCurrentIndex(Prompt);
        return;
    }
    if (!following_) {
        body_->setCurrentIndex(Loading);
        return;
    }
    AsyncResource<Book>& book = *book_;
    // An error shows only when no new read is under way. During a retry the checks below decide,
    // so the page shows loading or a matching earlier result.
    if (book.hasError() && !book.isLoading()) {
        error_->setText(QStringLiteral("Hiba: ") + book.errorMessage());
        body_->setCurrentIndex(Failed);
        return;
    }
    // A result for other choices, or the one without a key from noBook, fails the comparison
    // below, so entries of one year do not appear under the title of another.
    const std::optional<Book>& landed = book.value();
    // The previous result of the same choices stays while a tick reads it again.
    if (!landed || landed->key != key) {
        body_->setCurrentIndex(Loading);
        return;
    }
    // The table is filled once per landed read: other refreshes (years, nurseries) keep its
    // scroll position.
    if (filledBook_ != landedBooks_) {
        filledBook_ = landedBooks_;
        const int count = int(landed->entries.size());
        // QString::arg replaces both places marked %2 with the same count: 37 entries read as "37
        // fő (1–37. sorszám)".
        summary_->setText(
            QStringLiteral("%1. évi felvételi könyv: %2 fő (1–%2. sorszám) • Év végi lezáráskor pecséttel "
                           "és vezetői aláírással hitelesítendő (78/2012. BM r.: nem selejtezhető).")
                .arg(key->year)
                .arg(count));
        printButton_->setText(QStringLiteral("%1. évi Felvételi könyv nyomtatása").arg(key->year));
        empty_->setText(
            QStringLiteral("A(z) %1. évben a megadott szűrőkkel nincs nyilvántartott gyermek.").arg(key->year));
        // Compared before shownKey_ is overwritten: other choices start at the top, while a tick
        // that reads the same ones again leaves the position alone.
        if (shownKey_ != key) table_->scrollToTop();
        shownKey_ = key;
        table_->setEntries(landed->entries);
        // The cast gives both branches a common type, as the label and the table are different
        // widget classes.
        tableArea_->setCurrentWidget(landed->entries.empty() ? static_cast<QWidget*>(empty_) : table_);
    }
    body_->setCurrentIndex(Content);
}

// ---- printing ----

void EnrollmentBookScreen::startPrint(std::optional<std::vector<EnrollmentBookEntry>> entries) {
    SettingsMap settings;
    if (const auto& landed = state_.appSettings().value()) settings = *landed;
    startDetached(printBook(years(), std::move(entries), nurseryNames(), std::move(settings)));
}

// The page may be destroyed during any of the waits, so `self` is checked after each one before a
// member is used again; a new co_await needs the same check. Nobody waits for this task, so errors
// are caught here and shown as a snackbar.
QCoro::Task<void> EnrollmentBookScreen::printBook(std::vector<int> years,
                                                  std::optional<std::vector<EnrollmentBookEntry>> entries,
                                                  QHash<QString, QString> nurseryNames, SettingsMap settings) {
    const QPointer<EnrollmentBookScreen> self(this);
    const auto report = [self](const QString& message) {
        if (self) Snackbar::show(self, QStringLiteral("Nyomtatási hiba: ") + message, SnackbarKind::Error);
    };
    try {
        if (!chosenYear_) {
            auto* dialog = new BookYearDialog(years, this);
            // The dialog deletes itself once closed: its answer is taken as it is accepted.
            auto picked = std::make_shared<std::optional<int>>();
            connect(dialog, &QDialog::accepted, dialog, [dialog, picked] { *picked = dialog->selectedYear(); });
            const int result = co_await awaitDialog(dialog);
            // Leaves quietly when the page is gone, the dialog was cancelled or no year came back.
            if (!self || result != QDialog::Accepted || !*picked) co_return;
            // Also opens the picked year on the page. Entries handed in cannot belong to a year
            // picked only now, so they are dropped and read below.
            setChosenYear(*picked);
            entries.reset();
        }
        // Year and nursery are copied before the next wait: if the user changes a choice during
        // the read, the entries, audit text and file name still belong together.
        const int year = *chosenYear_;
        const std::optional<QString> nurseryId = nurseryId_;
        if (!entries) {
            // Printed from the prompt: that year's entries are read first, never an empty book.
            const std::shared_ptr<NidoraRepository> repository = state_.nidoraRepository();
            // Read before the call, like the year and the nursery, so all three filters describe
            // the same moment.
            const bool onlyAdmitted = onlyAdmitted_;
            entries = co_await repository->listEnrollmentBook(year, nurseryId, onlyAdmitted);
            if (!self) co_return;
        }
        // A nursery missing from the names taken at the click gives none; the audit details then
        // leave it out.
        const std::optional<QString> nurseryName = nurseryId && nurseryNames.contains(*nurseryId)
                                                       ? std::optional<QString>(nurseryNames.value(*nurseryId))
                                                       : std::nullopt;
        const QString label = QStringLiteral("Felvételi könyv – %1").arg(year);
        // For 37 entries of 2025 this gives "Felvételi könyv PDF (2025, 37 fő)", with the
        // nursery's name after a comma when there is one.
        QString details = QStringLiteral("Felvételi könyv PDF (%1, %2 fő").arg(year).arg(entries->size());
        if (nurseryName) details += QStringLiteral(", ") + *nurseryName;
        details += QLatin1Char(')');
        const std::shared_ptr<AuthRepository> auth = state_.authRepository();
        const std::optional<AuthenticatedUser> user = state_.currentUser();
        // Written before the preview opens. If the audit entry fails, the exception skips the
        // preview, so no book is shown without its entry; the entry stays even when the user
        // closes the preview without printing.
        co_await auth->logAudit(QStringLiteral("PRINT"), QStringLiteral("enrollment_book"), label, details, user);
        if (!self) co_return;

        // The build function captures this pointer instead of `this`, so building the PDF again
        // does not reach into the page.
        DocumentServices* documents = &state_.documentServices();
        // The preview builds again for every print and save: it holds copies, never the page.
        const DocumentServices::BuildOperation build = [documents, entries = *entries, nurseryName, settings, year] {
            return documents->buildEnrollmentBookPdf(entries, nurseryName, settings, year);
        };
        const QString fileName = QStringLiteral("felveteli_konyv_%1.pdf").arg(year);
        // No member is used after this last wait, so it needs no further check of `self`.
        co_await documents->showPdfPreview(build, this, fileName, label);
    } catch (...) {
        // Safe to call when the page is already gone, because the lambda tests its own copy of the
        // pointer first.
        report(errorMessage(std::current_exception()));
    }
}

} // namespace nidora
