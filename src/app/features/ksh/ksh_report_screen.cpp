/*
 * Drives the statistics page: it holds the filter values, builds one report from them and a
 * private copy of the children list, and hands that report to the tabs, the banner, the CSV export
 * and the PDF preview. A control calls its setter, the setter stores the value and calls
 * rebuild(), and rebuild() refreshes the controls, chooses the loading, error or content body and
 * ends in refreshViews(). The age-group filter is the exception: it narrows only the roster and
 * leaves the report as it is. Until the first showEvent() sets following_, rebuild() stops after
 * the controls. The two coroutines take their inputs before their first wait, because the page may
 * be rebuilt or destroyed meanwhile.
 */
#include "features/ksh/ksh_report_screen.h"

#include "core/auth/audit_action.h"
#include "core/ksh/ksh_csv_export.h"
#include "core/ksh/ksh_report_document.h"
#include "core/pdf/document_services.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/utils/file_sync.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/chip.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/page_states.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/save_file_chooser.h"
#include "core/widgets/snackbar.h"
#include "features/ksh/ksh_drilldown_dialog.h"
#include "features/ksh/ksh_report_tabs.h"
#include "features/ksh/ksh_validation_banner.h"

#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace nidora {

namespace {

// Index that openChildForm() hands to the shell's navigation; it has to move with the admission
// application page if the pages are reordered.
constexpr int kAdmissionApplicationPage = 2;
// Wide enough for "Napközbeni gyermekfelügyelet (275)" unclipped.
constexpr int kServiceBoxWidth = 295;
constexpr int kNurseryBoxWidth = 245;
// Derived from the box width so that changing the box moves the elision too: 245 - 50 leaves 195
// px for a name.
constexpr int kNurseryTextWidth = kNurseryBoxWidth - 50; // less the padding and the arrow
// Page indices of body_. The constructor inserts the pages in this order and rebuild() switches by
// these values, so a new state needs both a value here and a page at that index.
enum Body { Loading, Failed, Content };

// 31 May exists in every year, so the result of fromFields() is dereferenced directly.
QString may31Iso(int year) {
    return HuDateUtils::toIso(*HuDateTime::fromFields(year, 5, 31, 0, 0, 0, 0, true));
}

// A dropdown under its label, of a fixed width.
QComboBox* labelledBox(QWidget* parent, FlowLayout* flow, const QString& label, int width, const QString& name) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(plainLabel(label, box, 12, QFont::DemiBold, AppTheme::light().colors().onSurfaceVariant));
    auto* combo = new QComboBox(box);
    combo->setObjectName(name);
    combo->setFixedWidth(width);
    // The size hint then follows the eight-character minimum below and not the longest entry, so
    // refilling a box with long texts does not change the space it asks for.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    column->addWidget(combo);
    flow->addWidget(box);
    return combo;
}

} // namespace

// refDateIso_ is computed from targetYear_, so the class has to keep targetYear_ declared before
// it: members are initialised in declaration order, not in the order written here.
KshReportScreen::KshReportScreen(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), targetYear_(QDate::currentDate().year()), refDateIso_(may31Iso(targetYear_)) {
    setObjectName(QStringLiteral("kshReportScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    // Both builders run before refreshFilterControls() below, which writes to the subtitle, the
    // boxes, the date field and the chips they create.
    buildHeader(this, layout);
    buildFilters(this, layout);

    body_ = new QStackedWidget(this);
    body_->setObjectName(QStringLiteral("kshBody"));
    auto* loading = makeLoadingPage(body_, QStringLiteral("kshProgress"));
    body_->insertWidget(Loading, loading);

    error_ = makeErrorPage(body_, QStringLiteral("kshError"));
    body_->insertWidget(Failed, error_);

    auto* content = new QWidget(body_);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(12);
    // The banner is a descendant of this page and is destroyed with it, so its callback holds a
    // plain this. The tab actions and the drill-down use a QPointer instead.
    banner_ = new KshValidationBanner([this](const QString& id) { openChildForm(id); }, content);
    contentLayout->addWidget(banner_);
    auto* card = new Card(content);
    card->setObjectName(QStringLiteral("kshTabsCard"));
    card->contentLayout()->setContentsMargins(0, 4, 0, 0);
    tabs_ = new QTabWidget(card);
    tabs_->setObjectName(QStringLiteral("kshTabs"));
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setExpanding(false);
    tabs_->tabBar()->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->setUsesScrollButtons(true);
    // Four long titles: tighter than the default tabs, so all four fit beside the navigation rail.
    // On the bar alone: a style sheet on the tab widget would restyle every page put into it.
    tabs_->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 8px 10px; font-size: 13px; }"));
    // Placeholders for tabs 0 to 2: replaceTab() needs a page at the index to take out. The roster
    // at index 3 is kept for the life of the page and only filled again. The titles stay empty
    // until refreshViews() sets them with their counts.
    for (int i = 0; i < 3; ++i) tabs_->addTab(new QWidget, QString());
    roster_ = new KshRosterTab;
    tabs_->addTab(roster_, QString());
    card->contentLayout()->addWidget(tabs_);
    contentLayout->addWidget(card, 1);
    body_->insertWidget(Content, content);
    layout->addWidget(body_, 1);

    refreshFilterControls();
    // There is no report yet, so the page starts on the loading body with both export buttons
    // hidden; rebuild() shows them once a report exists.
    body_->setCurrentIndex(Loading);
    csvButton_->hide();
    pdfButton_->hide();
}

void KshReportScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the page returns to view. The connections below must be made
    // once, or each change would run its slot several times.
    if (following_) return;
    // The whole register is read from the first time the page is shown on; from then on the page
    // follows every tick, shown or hidden.
    following_ = true;
    // Connected before the values are asked for below, so a change signalled as a result of those
    // reads already finds its slot.
    connect(&state_.allChildrenForKsh(), &AsyncResourceBase::changed, this, &KshReportScreen::onChildrenChanged);
    connect(&state_.availableYears(), &AsyncResourceBase::changed, this, &KshReportScreen::refreshYearChoices);
    connect(&state_.nurseries(), &AsyncResourceBase::changed, this, &KshReportScreen::refreshNurseryChoices);
    // Read now, so the export has the settings at hand.
    state_.appSettings().value();
    // following_ is set by now, so this call goes past the controls and asks for the children.
    rebuild();
}

KshReportScreen::~KshReportScreen() = default;

void KshReportScreen::buildHeader(QWidget* parent, QVBoxLayout* layout) {
    const AppTheme& theme = AppTheme::light();
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title =
        plainLabel(QStringLiteral("KSH – OSAP 1203 Statisztika"), parent, 22, QFont::Bold, theme.colors().onSurface);
    title->setObjectName(QStringLiteral("pageTitle"));
    texts->addWidget(title);
    subtitle_ = plainLabel(QString(), parent, 13, QFont::Normal, theme.mutedText());
    subtitle_->setObjectName(QStringLiteral("kshSubtitle"));
    subtitle_->setWordWrap(true);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    csvButton_ = new Button(QStringLiteral("table_view"), QStringLiteral("KSH-ELEKTRA CSV export"),
                            Button::Variant::Outlined, parent);
    csvButton_->setObjectName(QStringLiteral("kshCsvButton"));
    // A click has nobody to await the coroutine, so it is started detached; exportCsv() and
    // printPdf() themselves check whether the page still lives after a wait.
    connect(csvButton_, &QPushButton::clicked, this, [this] { startDetached(exportCsv()); });
    row->addWidget(csvButton_, 0, Qt::AlignTop);
    pdfButton_ = new Button(QStringLiteral("print"), QStringLiteral("OSAP 1203 PDF nyomtatása"),
                            Button::Variant::Filled, parent);
    pdfButton_->setObjectName(QStringLiteral("kshPdfButton"));
    connect(pdfButton_, &QPushButton::clicked, this, [this] { startDetached(printPdf()); });
    row->addWidget(pdfButton_, 0, Qt::AlignTop);
    layout->addLayout(row);
}

void KshReportScreen::buildFilters(QWidget* parent, QVBoxLayout* layout) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("kshFilterCard"));
    card->contentLayout()->setContentsMargins(16, 12, 16, 12);
    auto* row = new QWidget(card);
    auto* flow = new FlowLayout(row, 14, 10);
    flow->setContentsMargins(0, 0, 0, 0);

    serviceBox_ = labelledBox(row, flow, QStringLiteral("Ellátási típus (OSAP 1203)"), kServiceBoxWidth,
                              QStringLiteral("kshService"));
    // Each entry carries its enum value as an int in the item data. Both the handler below and
    // refreshFilterControls() go by that data, so the order of the entries may change freely.
    for (OsapServiceType type : allOsapServiceTypes()) serviceBox_->addItem(osapLabel(type), int(type));
    // activated comes from a user's choice and not from setCurrentIndex(), so refilling or
    // reselecting in code does not call the setter again. The year and nursery boxes rely on the
    // same.
    connect(serviceBox_, &QComboBox::activated, this,
            [this](int index) { setServiceType(OsapServiceType(serviceBox_->itemData(index).toInt())); });

    yearBox_ = labelledBox(row, flow, QStringLiteral("Tárgyév / Nevelési év"), 215, QStringLiteral("kshYear"));
    connect(yearBox_, &QComboBox::activated, this,
            [this](int index) { setTargetYear(yearBox_->itemData(index).toInt()); });

    dateField_ = new HuDateField(
        QStringLiteral("Fordulónap"), refDateIso_, [this](const std::optional<QString>& iso) { setRefDateIso(iso); },
        row);
    dateField_->setObjectName(QStringLiteral("kshRefDate"));
    dateField_->setFixedWidth(175);
    flow->addWidget(dateField_);

    may31Chip_ = new Chip(QStringLiteral("calendar_today"), QString(), row);
    may31Chip_->setObjectName(QStringLiteral("kshMay31Chip"));
    // The chip works as a plain button that resets the date and has no on or off state to keep.
    may31Chip_->setCheckable(false);
    connect(may31Chip_, &QPushButton::clicked, this, &KshReportScreen::resetRefDate);
    flow->addWidget(may31Chip_);

    nurseryBox_ =
        labelledBox(row, flow, QStringLiteral("Telephely (Bölcsőde)"), kNurseryBoxWidth, QStringLiteral("kshNursery"));
    // The first entry carries a null QVariant and becomes nullopt, meaning no site filter. The
    // others carry the full name as data, because the text shown may be elided and would not
    // match.
    connect(nurseryBox_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = nurseryBox_->itemData(index);
        setSelectedNursery(value.isNull() ? std::nullopt : std::optional<QString>(value.toString()));
    });

    activeChip_ = new Chip(QStringLiteral("Csak máj. 31-én aktív beíratott"), row);
    activeChip_->setObjectName(QStringLiteral("kshActiveChip"));
    activeChip_->setToolTip(QStringLiteral(
        "Bekapcsolva csak a fordulónapon (május 31.) ténylegesen aktív, beíratott gyermekek kerülnek az 1.2./2.1. "
        "táblába (a várólistás, elutasított és korábban távozott gyermekek kiszűrésével)."));
    // Unlike the boxes' activated, toggled also fires when refreshFilterControls() calls
    // setChecked(); updatingControls_ marks those changes so they are dropped here.
    connect(activeChip_, &QPushButton::toggled, this, [this](bool on) {
        if (!updatingControls_) setOnlyActive(on);
    });
    flow->addWidget(activeChip_);

    card->contentLayout()->addWidget(row);
    layout->addWidget(card);
}

// ---- state ----

void KshReportScreen::setServiceType(OsapServiceType type) {
    // Choosing the current service again must not clear the age-group filter or build the report
    // anew.
    if (serviceType_ == type) return;
    serviceType_ = type;
    selectedAgeGroup_.reset(); // the columns change with the service
    rebuild();
}

void KshReportScreen::setTargetYear(int year) {
    // There is no test for an unchanged year: with 2025 shown and the date moved to June, choosing
    // 2025 again puts the date back to 31 May 2025.
    targetYear_ = year;
    refDateIso_ = may31Iso(year);
    rebuild();
}

void KshReportScreen::setRefDateIso(const std::optional<QString>& iso) {
    // The equality test also ends the round trip when rebuild() writes this same date into the
    // field and the field reports it back.
    if (!iso || *iso == refDateIso_) return; // clearing the field keeps the date
    refDateIso_ = *iso;
    rebuild();
}

void KshReportScreen::resetRefDate() {
    // Rebuilds even when the date is 31 May already. A field the user has cleared still has its
    // old date in refDateIso_, and the rebuild hands that date to the field again.
    refDateIso_ = may31Iso(targetYear_);
    rebuild();
}

void KshReportScreen::setSelectedNursery(const std::optional<QString>& name) {
    if (selectedNursery_ == name) return;
    selectedNursery_ = name;
    rebuild();
}

void KshReportScreen::setOnlyActive(bool onlyActive) {
    if (onlyActive_ == onlyActive) return;
    onlyActive_ = onlyActive;
    rebuild();
}

void KshReportScreen::setSelectedAgeGroup(std::optional<KshAgeGroup> group) {
    // The report holds the rows of every group, so only the roster is filled again. With no report
    // yet the choice is still stored, and refreshViews() applies it when one arrives.
    if (selectedAgeGroup_ == group) return;
    selectedAgeGroup_ = group;
    refreshRoster();
}

HuDateTime KshReportScreen::referenceDate() const {
    // Text that readDate() cannot read does not stop the report: 31 May of the target year stands
    // in for it.
    if (const auto date = KshAgeCalculator::readDate(refDateIso_)) return *date;
    return *KshAgeCalculator::readDate(may31Iso(targetYear_));
}

QString KshReportScreen::filterSummary() const {
    // Four parts in a fixed order: service, reference date, site and activity. printPdf() puts the
    // same text into the audit entry and the document, so a change here shows in both.
    return QStringList{osapLabel(serviceType_), QStringLiteral("Fordulónap: ") + HuDateUtils::formatHu(refDateIso_),
                       selectedNursery_ ? *selectedNursery_
                                        : QStringLiteral("Intézményi összesítés (minden telephely)"),
                       onlyActive_ ? QStringLiteral("Május 31-én aktív beíratottak") : QStringLiteral("Minden rekord")}
        .join(QStringLiteral(" • "));
}

QString KshReportScreen::yearEntryText(int year) {
    // The first arg() fills both places of %1 and the second fills %2, so for 2025 the brackets
    // read 2024/2025.
    return QStringLiteral("%1  (%2/%1 nev. év)").arg(year).arg(year - 1);
}

std::vector<int> KshReportScreen::yearChoices() const {
    std::vector<int> years;
    // Before the page is first shown the available years are not asked for, so building the page
    // starts no read; the list then holds just the two years added below.
    if (following_)
        if (const auto& available = state_.availableYears().value()) years = *available;
    years.push_back(QDate::currentDate().year());
    // Added even when the register has no such year, so that refreshYearChoices() finds the chosen
    // year in the box.
    years.push_back(targetYear_);
    // unique() drops only neighbouring duplicates, so the sort has to come first. With 2024 and
    // 2025 available, 2026 current and 2025 chosen, the sorted 2026, 2025, 2025, 2024 becomes
    // 2026, 2025, 2024.
    std::sort(years.begin(), years.end(), std::greater<>());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    return years;
}

// ---- controls ----

void KshReportScreen::refreshYearChoices() {
    updatingControls_ = true;
    yearBox_->clear();
    for (int year : yearChoices()) yearBox_->addItem(yearEntryText(year), year);
    yearBox_->setCurrentIndex(yearBox_->findData(targetYear_));
    updatingControls_ = false;
}

void KshReportScreen::refreshNurseryChoices() {
    updatingControls_ = true;
    nurseryBox_->clear();
    nurseryBox_->addItem(QStringLiteral("Intézményi összesítés (mind)"), QVariant());
    bool selectedListed = false;
    // A null pointer means the page is not following yet, an empty optional that the nurseries are
    // not read. In both cases the box offers the institution total and, if one is set, the
    // selected site.
    if (const auto* nurseries = following_ ? &state_.nurseries().value() : nullptr; nurseries && *nurseries)
        for (const db::Nursery& n : **nurseries) {
            // Long names end in an ellipsis; the whole name is the value and the tooltip.
            nurseryBox_->addItem(nurseryBox_->fontMetrics().elidedText(n.name, Qt::ElideRight, kNurseryTextWidth),
                                 n.name);
            nurseryBox_->setItemData(nurseryBox_->count() - 1, n.name, Qt::ToolTipRole);
            selectedListed = selectedListed || (selectedNursery_ && n.name == *selectedNursery_);
        }
    // A site deleted meanwhile stays shown while it is the filter.
    if (selectedNursery_ && !selectedListed) nurseryBox_->addItem(*selectedNursery_, *selectedNursery_);
    // Searched by the item data, which is the full name, not by the elided text. Index 0 is the
    // institution total added first.
    nurseryBox_->setCurrentIndex(selectedNursery_ ? nurseryBox_->findData(*selectedNursery_) : 0);
    updatingControls_ = false;
}

void KshReportScreen::refreshFilterControls() {
    updatingControls_ = true;
    serviceBox_->setCurrentIndex(serviceBox_->findData(int(serviceType_)));
    dateField_->setValue(refDateIso_);
    may31Chip_->setText(QStringLiteral("Máj. 31. (%1)").arg(targetYear_));
    activeChip_->setChecked(onlyActive_);
    subtitle_->setText(QStringLiteral("„Gyermekek napközbeni ellátása” • Május 31-i korcsoport-mátrix (%1) és "
                                      "nevelési évi forgalom (1.3. tábla)")
                           .arg(osapTableLabel(serviceType_)));
    // Cleared before the two calls below, not after them: each sets and clears the flag itself,
    // and as a plain bool it does not count nested use.
    updatingControls_ = false;
    refreshYearChoices();
    refreshNurseryChoices();
}

// ---- the report ----

void KshReportScreen::onChildrenChanged() {
    // A read beginning changes nothing yet: the report is built again only for a new list.
    AsyncResource<std::vector<ChildSummary>>& children = state_.allChildrenForKsh();
    // The same buffer and length as the last copy mean the same list; the contents are not
    // compared. An error, a missing value or a missing report fails the test, and rebuild() then
    // chooses the matching body.
    if (report_ && !children.hasError() && children.hasValue() && childrenSnapshot_ &&
        children.value()->data() == snapshotSource_ && children.value()->size() == childrenSnapshot_->size())
        return;
    rebuild();
}

void KshReportScreen::rebuild() {
    // The controls come first, so they show the new filter values even when no report can be built
    // yet.
    refreshFilterControls();
    if (!following_) return;
    AsyncResource<std::vector<ChildSummary>>& children = state_.allChildrenForKsh();
    // Asked before hasValue(), so an error is shown even if an earlier value is still held.
    // Resetting report_ here and in the loading case makes the exports and the roster stop at
    // their null checks.
    if (children.hasError()) {
        report_.reset();
        error_->setText(QStringLiteral("Hiba: ") + children.errorMessage());
        body_->setCurrentIndex(Failed);
        csvButton_->hide();
        pdfButton_->hide();
        return;
    }
    if (!children.hasValue()) {
        report_.reset();
        body_->setCurrentIndex(Loading);
        csvButton_->hide();
        pdfButton_->hide();
        return;
    }
    // One copy of the list per read; every filter change after it builds from that copy. A new
    // read lands in a new buffer while the old one still lives, so the buffer tells them apart.
    const std::vector<ChildSummary>& list = *children.value();
    if (!childrenSnapshot_ || list.data() != snapshotSource_ || list.size() != childrenSnapshot_->size()) {
        childrenSnapshot_ = std::make_shared<const std::vector<ChildSummary>>(list);
        // Kept only to be compared; it is not dereferenced, since the list it points into may be
        // replaced by a later read.
        snapshotSource_ = list.data();
    }
    // The report is const and shared: an export that took its pointer keeps the old report alive
    // and unchanged while a later rebuild puts a new one here.
    report_ = std::make_shared<const KshReportData>(KshAgeCalculator::buildOsap1203Report(
        childrenSnapshot_, selectedNursery_, onlyActive_, referenceDate(), serviceType_, targetYear_));
    csvButton_->show();
    pdfButton_->show();
    body_->setCurrentIndex(Content);
    refreshViews();
}

void KshReportScreen::replaceTab(int index, QWidget* page) {
    // Removing the current tab moves the selection to a neighbour, so the index is remembered and
    // restored. With tab 1 open and replaced, the user stays on tab 1. removeTab() does not delete
    // the page, hence the delete at the end.
    const int current = tabs_->currentIndex();
    QWidget* old = tabs_->widget(index);
    const QString text = tabs_->tabText(index);
    tabs_->removeTab(index);
    tabs_->insertTab(index, page, text);
    tabs_->setCurrentIndex(current);
    // Nothing on these pages leads here, so the old one can go at once.
    delete old;
}

KshTabActions KshReportScreen::tabActions() {
    KshTabActions actions;
    // The actions are copied into cells and chips, so each guards the page by a QPointer and does
    // nothing once it is gone.
    QPointer<KshReportScreen> self(this);
    actions.drilldown = [self](const QString& title, const QString& subtitle, const KshSummaryList& summaries,
                               const std::optional<KshRowList>& rows) {
        if (self) self->showChildDrilldownDialog(title, subtitle, summaries, rows);
    };
    actions.openChild = [self](const QString& id) {
        if (self) self->openChildForm(id);
    };
    actions.selectAgeGroup = [self](std::optional<KshAgeGroup> group) {
        if (self) self->setSelectedAgeGroup(group);
    };
    return actions;
}

void KshReportScreen::refreshRoster() {
    if (!report_) return;
    KshRowList rosterRows;
    // A selected group keeps the rows whose ageGroup equals it, and no selection passes them all.
    // The whole report goes along as well, because the chips count all groups whatever the filter.
    if (selectedAgeGroup_) {
        for (const KshChildRow& row : report_->rows)
            if (row.ageGroup == *selectedAgeGroup_) rosterRows.push_back(row);
    } else {
        rosterRows = report_->rows;
    }
    roster_->setReport(*report_, rosterRows, selectedAgeGroup_, tabActions());
}

void KshReportScreen::refreshViews() {
    if (!report_) return;
    const KshReportData& report = *report_;
    const KshTabActions actions = tabActions();

    // Updates are off until the last title is set, so the half-replaced tabs are not painted in
    // between.
    tabs_->setUpdatesEnabled(false);
    replaceTab(0, buildOsapMatrixTab(report, actions));
    replaceTab(1, buildFlow13Tab(report, actions));
    replaceTab(2, buildNurseryMatrixTab(report, actions));
    refreshRoster();

    const QString tableLabel = osapTableLabel(report.serviceType);
    // replaceTab() carries the old title over, so the new counts have to be written here after it.
    tabs_->setTabText(
        0, QStringLiteral("%1 – OSAP Korcsoport mátrix (%2 fő)").arg(tableLabel).arg(report.classifiedTotal()));
    tabs_->setTabText(
        1, QStringLiteral("1.3. tábla – Nevelési évi forgalom (%1 új felvett)").arg(report.flow.admitted.size()));
    tabs_->setTabText(2, QStringLiteral("Telephelyi bontás (%1)").arg(report.nurseryBreakdowns.size()));
    tabs_->setTabText(3, QStringLiteral("Részletes névsor – Hetek/hónapok (%1)").arg(report.rows.size()));
    tabs_->setUpdatesEnabled(true);
    banner_->setReport(report_);
    // Sent last, so listeners find the tabs, titles and banner already showing the new report.
    Q_EMIT reportChanged();
}

// ---- actions ----

void KshReportScreen::openChildForm(const QString& childId) {
    // The child is selected before the page is switched, so the state already holds the id when
    // the navigation changes.
    state_.setSelectedChildId(childId);
    state_.setSelectedNavIndex(kAdmissionApplicationPage);
}

KshDrilldownDialog* KshReportScreen::showChildDrilldownDialog(const QString& title, const QString& subtitle,
                                                              const KshSummaryList& summaries,
                                                              const std::optional<KshRowList>& rows) {
    QPointer<KshReportScreen> self(this);
    auto* dialog = new KshDrilldownDialog(
        title, subtitle, summaries, rows,
        [self](const QString& id) {
            if (self) self->openChildForm(id);
        },
        this);
    // The dialog deletes itself on closing and drilldown_, a QPointer, then turns null, so
    // openDrilldown() does not hand out a dead dialog. open() returns at once and leaves the page
    // following changes behind the modal dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    drilldown_ = dialog;
    dialog->open();
    return dialog;
}

QCoro::Task<void> KshReportScreen::exportCsv() {
    if (!report_) co_return;
    // The file is made from the report on screen now; the dialog may stay open across a tick.
    const std::shared_ptr<const KshReportData> report = report_;
    // Settings that are not read yet give an empty map, so the export goes ahead without them.
    const SettingsMap settings = state_.appSettings().value().value_or(SettingsMap());
    // The bytes are finished before the file dialog opens, so filters changed while it is up
    // cannot reach the file.
    const QByteArray bytes = KshCsvExport::build(*report, settings, refDateIso_, selectedNursery_);
    const QString suggested = KshCsvExport::fileName(*report, refDateIso_);
    QPointer<KshReportScreen> self(this);
    const std::optional<QString> path =
        co_await SaveFileChooser::choose(this, QStringLiteral("KSH OSAP 1203 mentése Excel / KSH-ELEKTRA (CSV) fájlba"),
                                         suggested, QStringLiteral("CSV (*.csv)"));
    // A cancelled dialog or an empty name ends the export without a message.
    if (!path || path->isEmpty()) co_return;
    // Written before self is checked: the bytes and the path are locals, so the file the user
    // asked for is saved even if the page closed meanwhile. Only the message below needs the page.
    writeFileAtomically(*path, bytes, false);
    if (!self) co_return;
    Snackbar::show(self, QStringLiteral("OSAP 1203 CSV (UTF-8 BOM) mentve: %1").arg(*path), SnackbarKind::Success);
}

QCoro::Task<void> KshReportScreen::printPdf() {
    if (!report_) co_return;
    // The document is made from the report on screen now, whatever a tick rebuilds meanwhile.
    const std::shared_ptr<const KshReportData> report = report_;
    // The summary, settings, user, type and year are copied too, so the audit entry, the document
    // and its titles agree even if a filter changes during the write.
    const QString summary = filterSummary();
    const SettingsMap settings = state_.appSettings().value().value_or(SettingsMap());
    const std::shared_ptr<AuthRepository> auth = state_.authRepository();
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    const OsapServiceType type = serviceType_;
    const int year = targetYear_;
    QPointer<KshReportScreen> self(this);
    // Turns true only after logAudit() has returned. Without an auth repository it stays false,
    // and the print ends as it does after a failed write.
    bool logged = false;
    try {
        if (auth) {
            co_await auth->logAudit(
                QString(AuditAction::Print), QStringLiteral("ksh_osap1203"),
                QStringLiteral("OSAP 1203 (%1, %2)").arg(osapCode(type)).arg(year),
                QStringLiteral("OSAP 1203 PDF nyomtatva (%1 fő, %2)").arg(report->rows.size()).arg(summary), user);
            logged = true;
        }
    } catch (...) {
        // No entry, no document: the print is not offered without its record.
    }
    // The page may have been destroyed during the audit write, so self is checked before state_
    // and this are used again.
    if (!logged || !self) co_return;
    DocumentServices& documents = state_.documentServices();
    // The report, summary and settings are captured by value, so the operation does not depend on
    // this coroutine's locals when the preview runs it.
    DocumentServices::BuildOperation build = [&documents, summary, report, settings]() {
        return documents.buildKshAgeGroupReportPdf(summary, report, settings);
    };
    const QString fileName = KshReportDocument::fileNameOf(type, year);
    const QString title = KshReportDocument::previewTitleOf(type, year);
    try {
        co_await documents.showPdfPreview(build, this, fileName, title);
    } catch (...) {
        // The preview tells its own failures; nothing else to show here.
    }
}

} // namespace nidora
