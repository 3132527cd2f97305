/*
 * Builds the landing page that sums up the registered children and leads on to the other pages.
 * The constructor lays out a stack of loading, failed and content pages with still empty cards;
 * the first show hooks the screen to the shared AppState, and from then on its change signals end
 * in refresh, which picks the page and fills the cards. The refresh helpers run in a set order,
 * since the nursery card needs the figures counted before it. Clicks write the selected child,
 * search filter or page index into AppState, and creating a child is a coroutine that may outlive
 * the screen.
 */
#include "features/dashboard/dashboard_screen.h"

#include "core/auth/audit_action.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/divider.h"
#include "core/widgets/icons.h"
#include "core/widgets/page_states.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "core/widgets/year_chooser.h"
#include "features/dashboard/dashboard_charts.h"
#include "features/dashboard/dashboard_style.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/dashboard/logic/dashboard_chart_math.h"
#include "features/dashboard/logic/dashboard_palette.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nidora {

using namespace dashboard;

namespace {

// The values are positions in stack_: the constructor inserts the pages in this order and body()
// translates the current index back, so a new page must keep both in step.
enum StackIndex { LoadingIndex, FailedIndex, ContentIndex };
// Each value is the tile's index in tiles_, in the looks table of buildQuickActions and in the
// switch of onTileClicked. Reordering one without the others gives a tile the wrong text or
// action; kTileCount must stay last because it sizes the table.
enum Tile { SearchTile, ApplicationTile, AgreementTile, BookTile, StatisticsTile, SettingsOrHelpTile, kTileCount };

// Both limits set how many rows are built up front; the refresh methods then fill and show as many
// as there is data for and hide the rest.
constexpr int kShownNurseries = 8;
constexpr int kShownRecent = 6;
// Widest the institution chip may grow, padding included. refreshHeader elides the name to 360 -
// 24 = 336 pixels, which leaves room for the 10 pixel padding on each side.
constexpr int kChipMaxWidth = 360;

// fromRgba keeps the alpha byte, unlike the QColor constructor that takes a QRgb and makes the
// colour opaque. A value passed here therefore needs its alpha set, or it draws as transparent.
QColor rgb(QRgb value) {
    return QColor::fromRgba(value);
}

// The size and weight handed to plainLabel are placeholders: pageFont derives the real font from
// the label's own, and takes fractional pixel sizes such as 11.5.
QLabel* pageLabel(const QString& text, QWidget* parent, double pixels, int weight, const QColor& color) {
    QLabel* label = plainLabel(text, parent, 14, QFont::Normal, color);
    label->setFont(pageFont(label->font(), pixels, weight));
    return label;
}

// The pixmap is rendered for the parent's device pixel ratio, so the icon stays sharp on scaled
// displays while the label keeps its size in logical pixels.
QLabel* iconLabel(const QString& iconName, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(iconName, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// A card's heading line: an icon and the title; the caller may add to the right.
QHBoxLayout* cardHeading(Card* card, const QString& iconName, QLabel* title) {
    // The row starts without a parent; addLayout below hands it to the card's layout, which owns
    // it from then on. The returned pointer is for adding widgets, not for deleting.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    if (!iconName.isEmpty()) row->addWidget(iconLabel(iconName, 20, rgb(palette::kTeal), card));
    title->setFont(pageFont(title->font(), 16, QFont::Bold));
    // The title takes all the spare width, so whatever a caller adds afterwards ends up at the
    // right edge of the card.
    row->addWidget(title, 1);
    card->contentLayout()->addLayout(row);
    return row;
}

// The emblem in a white circle, for the header band.
QPixmap logoInCircle(int diameter, int logo, qreal ratio) {
    // The pixmap is sized in device pixels and then told its ratio, so the painting below works in
    // logical units. A diameter of 64 at ratio 2 gives 128 by 128 real pixels, still addressed as
    // 0 to 64.
    QPixmap pixmap(QSize(diameter, diameter) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap holds undefined pixels; without this fill the corners outside the circle could
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0, 0, diameter, diameter));
    const QPixmap emblem = AppTheme::emblem(logo, ratio);
    // Centres the emblem: a 56 pixel logo in a 64 pixel circle gets an inset of (64 - 56) / 2 = 4
    // on each side.
    const double inset = (diameter - logo) / 2.0;
    // The target rectangle is in logical units, but the source rectangle is in the emblem's own
    // pixels, hence emblem.size(): the whole emblem is scaled into the target whatever the ratio.
    p.drawPixmap(QRectF(inset, inset, logo, logo), emblem, QRectF(QPointF(0, 0), emblem.size()));
    return pixmap;
}

} // namespace

// Creates every card once, without data; the refresh methods later change texts, values and
// visibility instead of rebuilding. The state is used by slots and refreshes for as long as the
// screen lives, so it must outlive the screen.
DashboardScreen::DashboardScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("dashboardScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    auto* loading = makeLoadingPage(stack_, QStringLiteral("dashboardProgress"));
    // The pages go in as 0, 1 and 2. insertWidget appends when the index is past the end, so
    // inserting them in another order would put pages at positions that no longer match
    // StackIndex.
    stack_->insertWidget(LoadingIndex, loading);

    error_ = makeErrorPage(stack_, QStringLiteral("dashboardError"));
    stack_->insertWidget(FailedIndex, error_);

    auto* scroll = new QScrollArea(stack_);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar the content has to fit the viewport's width, which is why the long
    // texts wrap or are elided.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildHeader(content));
    column->addWidget(buildKpis(content));
    column->addWidget(buildQuickActions(content));
    auto* charts = new QHBoxLayout;
    charts->setSpacing(16);
    // The 5 to 7 split is repeated for the lists below, so that the cards of both rows share the
    // same column edge.
    charts->addWidget(buildStatusCard(content), 5);
    charts->addWidget(buildAgeCard(content), 7);
    column->addLayout(charts);
    auto* lists = new QHBoxLayout;
    lists->setSpacing(16);
    lists->addWidget(buildNurseryCard(content), 5);
    lists->addWidget(buildRecentCard(content), 7);
    column->addLayout(lists);
    column->addStretch(1);
    scroll->setWidget(content);
    stack_->insertWidget(ContentIndex, scroll);
    stack_->setCurrentIndex(LoadingIndex);
}

DashboardScreen::~DashboardScreen() = default;

// Show events come again each time the page is returned to; following_ keeps the connections from
// being made twice, which would run refresh several times per change.
void DashboardScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (following_) return;
    // The reads start once the page is first shown; from then on it follows every change.
    following_ = true;
    // One handler serves every source, since refresh reads the current state afresh and does not
    // care which signal came. With this as the context object, the connections end when the screen
    // is destroyed.
    const auto update = [this] { refresh(); };
    connect(&state_.dashboardChildren(), &AsyncResourceBase::changed, this, update);
    connect(&state_.appSettings(), &AsyncResourceBase::changed, this, update);
    connect(&state_.nurseries(), &AsyncResourceBase::changed, this, update);
    connect(&state_, &AppState::currentUserChanged, this, update);
    connect(&state_, &AppState::permissionsChanged, this, update);
    // Changes made before the connections existed were not heard, so the present state has to be
    // picked up once by hand.
    refresh();
}

// --- building -----------------------------------------------------------------------------------

QWidget* DashboardScreen::buildHeader(QWidget* parent) {
    auto* band = new HeaderBand(parent);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);

    auto* logo = new QLabel(band);
    logo->setObjectName(QStringLiteral("dashboardLogo"));
    // A circle of 64 with the emblem at 56, matching the label's fixed size below.
    logo->setPixmap(logoInCircle(64, 56, devicePixelRatioF()));
    logo->setFixedSize(64, 64);
    row->addWidget(logo, 0, Qt::AlignVCenter);

    const QColor white(Qt::white);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* brandRow = new QHBoxLayout;
    brandRow->setSpacing(12);
    QLabel* brand = pageLabel(QStringLiteral("ORMELA"), band, 23, QFont::Black, white);
    QFont brandFont = brand->font();
    brandFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    brand->setFont(brandFont);
    brandRow->addWidget(brand);
    // Starts empty; refreshHeader writes the name and hides the chip when there is none.
    institutionChip_ = pageLabel(QString(), band, 12, QFont::DemiBold, white);
    institutionChip_->setObjectName(QStringLiteral("institutionChip"));
    // The id selector limits the style to this label, so it works only while the selector and the
    // object name are the same. The same holds for the other styled widgets of this screen.
    institutionChip_->setStyleSheet(QStringLiteral("#institutionChip { background: %1; border-radius: 11px; "
                                                   "padding: 3px 10px; }")
                                        .arg(cssColor(withOpacity(white, 0.18))));
    institutionChip_->setMaximumWidth(kChipMaxWidth);
    brandRow->addWidget(institutionChip_, 0, Qt::AlignVCenter);
    brandRow->addStretch(1);
    texts->addLayout(brandRow);
    QLabel* tagline = pageLabel(QStringLiteral("BÖLCSŐDEI ADMINISZTRÁCIÓS RENDSZER"), band, 11.5, QFont::DemiBold,
                                withOpacity(white, 0.85));
    QFont taglineFont = tagline->font();
    taglineFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    tagline->setFont(taglineFont);
    texts->addWidget(tagline);
    // A long name or a narrow window wraps the greeting rather than cutting the date off.
    greeting_ = pageLabel(QString(), band, 13.5, QFont::Medium, withOpacity(white, 0.95));
    greeting_->setObjectName(QStringLiteral("greetingLabel"));
    greeting_->setWordWrap(true);
    // A wrapping label can be squeezed very narrow by its layout; this floor keeps the greeting
    // from turning into a tall column of single words.
    greeting_->setMinimumWidth(200);
    texts->addWidget(greeting_);
    // The texts take the spare width and so push the year chooser and the button to the right end
    // of the band.
    row->addLayout(texts, 1);

    yearChooser_ = new YearChooser(state_, band);
    row->addWidget(yearChooser_, 0, Qt::AlignVCenter);

    newApplication_ = new Button(QStringLiteral("person_add"), QStringLiteral("Új felvételi kérelem"),
                                 Button::Variant::Outlined, band);
    newApplication_->setObjectName(QStringLiteral("newApplicationButton"));
    // White on the dark band, the brand colour written on it.
    newApplication_->setStyleSheet(
        QStringLiteral("#newApplicationButton { background: white; border: none; color: %1; "
                       "} #newApplicationButton:hover { background: %2; }")
            .arg(cssColor(rgb(palette::kTeal)), cssColor(blend(white, rgb(palette::kTeal), 0.10))));
    // startDetached lets the task run on with nobody awaiting its result, so createNewChild
    // reports its own failures.
    connect(newApplication_, &QPushButton::clicked, this, [this] { startDetached(createNewChild()); });
    row->addWidget(newApplication_, 0, Qt::AlignVCenter);
    return band;
}

// The cards double as shortcuts: the first three open the search with a matching filter or none,
// the last one a page that depends on the user's role. Values and captions arrive with the first
// refresh that has data.
QWidget* DashboardScreen::buildKpis(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    kpiTotal_ =
        new KpiCard(QStringLiteral("Nyilvántartott gyermek"), QStringLiteral("child_care"), rgb(palette::kTeal), box);
    kpiTotal_->setObjectName(QStringLiteral("kpiTotal"));
    connect(kpiTotal_, &KpiCard::clicked, this, [this] { jumpToSearch(std::nullopt); });
    kpiAdmitted_ =
        new KpiCard(QStringLiteral("Felvételt nyert"), QStringLiteral("how_to_reg"), rgb(palette::kAdmitted), box);
    kpiAdmitted_->setObjectName(QStringLiteral("kpiAdmitted"));
    // The text goes on unchanged as the status filter, so it is more than a caption: rewording it
    // changes what the search looks for.
    connect(kpiAdmitted_, &KpiCard::clicked, this, [this] { jumpToSearch(QStringLiteral("Felvételt nyert")); });
    kpiWaiting_ =
        new KpiCard(QStringLiteral("Várólistás kérelem"), QStringLiteral("hourglass_top"), rgb(palette::kWaiting), box);
    kpiWaiting_->setObjectName(QStringLiteral("kpiWaiting"));
    connect(kpiWaiting_, &KpiCard::clicked, this, [this] { jumpToSearch(QStringLiteral("Várólistás")); });
    kpiNurseries_ =
        new KpiCard(QStringLiteral("Bölcsődei telephely"), QStringLiteral("home_work"), rgb(palette::kIndigo), box);
    kpiNurseries_->setObjectName(QStringLiteral("kpiNurseries"));
    // The role is read at the moment of the click, so a change of user needs no new connection. A
    // director lands on the settings or help page, anyone else on the statistics.
    connect(kpiNurseries_, &KpiCard::clicked, this, [this] {
        const bool director = state_.currentUser() && state_.currentUser()->role == UserRole::Director;
        state_.setSelectedNavIndex(director ? kSettingsOrHelpPage : Statistics);
    });
    for (KpiCard* card : {kpiTotal_, kpiAdmitted_, kpiWaiting_, kpiNurseries_}) row->addWidget(card, 1);
    return box;
}

QWidget* DashboardScreen::buildQuickActions(QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("quickActionsCard"));
    cardHeading(card, QStringLiteral("dashboard"),
                plainLabel(QStringLiteral("Gyorselérés – Fő funkciók"), card, 16, QFont::Bold,
                           AppTheme::light().colors().onSurface));
    tileGrid_ = new QuickActionGrid(card);
    tileGrid_->setObjectName(QStringLiteral("quickActionGrid"));
    struct TileLook {
        const char* name;
        const char* icon;
        QRgb accent;
    };
    // The entries follow the order of Tile. The table fixes name, accent and first icon;
    // refreshTiles sets the texts and swaps the icon of the two tiles whose meaning depends on
    // rights or role.
    const TileLook looks[kTileCount] = {
        {"quickSearch", "search", palette::kTeal},           {"quickApplication", "assignment_ind", palette::kAdmitted},
        {"quickAgreement", "handshake", palette::kFinished}, {"quickBook", "menu_book", palette::kWaiting},
        {"quickKsh", "bar_chart", palette::kIndigo},         {"quickSettingsOrHelp", "settings", palette::kBlueGrey},
    };
    for (int i = 0; i < kTileCount; ++i) {
        auto* tile = new QuickActionTile(QString::fromLatin1(looks[i].icon), rgb(looks[i].accent), tileGrid_);
        tile->setObjectName(QString::fromLatin1(looks[i].name));
        // The index is captured by value, as the loop variable is gone by the time of a click. It
        // is the Tile value that onTileClicked switches on.
        connect(tile, &QuickActionTile::clicked, this, [this, i] { onTileClicked(i); });
        tiles_.push_back(tile);
        tileGrid_->addTile(tile);
    }
    card->contentLayout()->addWidget(tileGrid_);

    auto* violetBox = new QFrame(card);
    violetBox->setObjectName(QStringLiteral("journalBox"));
    violetBox->setStyleSheet(QStringLiteral("#journalBox { background: %1; border-radius: 12px; }")
                                 .arg(cssColor(tinted(rgb(palette::kViolet), 0.08))));
    auto* violetRow = new QHBoxLayout(violetBox);
    violetRow->setContentsMargins(12, 10, 12, 10);
    // A button reads a single ampersand as the mark of a shortcut key; doubling it shows one
    // ampersand.
    auto* journal = new Button(QStringLiteral("checklist"), QStringLiteral("Csoportnapló && Napi jelenléti"),
                               Button::Variant::Filled, violetBox);
    journal->setObjectName(QStringLiteral("journalButton"));
    journal->setStyleSheet(
        QStringLiteral("#journalButton { background: %1; color: white; } "
                       "#journalButton:hover { background: %2; }")
            .arg(cssColor(rgb(palette::kViolet)), cssColor(blend(rgb(palette::kViolet), QColor(Qt::black), 0.12))));
    connect(journal, &QPushButton::clicked, this, [this] { state_.setSelectedNavIndex(Journal); });
    violetRow->addWidget(journal);
    violetRow->addStretch(1);
    card->contentLayout()->addWidget(violetBox);
    return card;
}

QWidget* DashboardScreen::buildStatusCard(QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("statusCard"));
    cardHeading(card, QStringLiteral("donut_large"),
                plainLabel(QStringLiteral("Státusz szerinti megoszlás"), card, 16, QFont::Bold,
                           AppTheme::light().colors().onSurface));

    // The filled half and the empty text live side by side in the card; refreshFigures shows
    // exactly one of them, depending on whether the total is above zero.
    statusFilled_ = new QWidget(card);
    auto* row = new QHBoxLayout(statusFilled_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    ring_ = new DonutChart(statusFilled_);
    row->addWidget(ring_, 0, Qt::AlignTop);
    auto* legend = new QWidget(statusFilled_);
    legend->setObjectName(QStringLiteral("statusLegend"));
    legendLayout_ = new QVBoxLayout(legend);
    legendLayout_->setContentsMargins(0, 0, 0, 0);
    legendLayout_->setSpacing(2);
    // This stretch stays the last item and holds the rows at the top. refreshFigures inserts new
    // legend rows in front of it.
    legendLayout_->addStretch(1);
    row->addWidget(legend, 1);
    card->contentLayout()->addWidget(statusFilled_);

    statusEmpty_ = plainLabel(QStringLiteral("Nincs adat a kiválasztott évben."), card, 13, QFont::Normal,
                              AppTheme::light().mutedText());
    statusEmpty_->setObjectName(QStringLiteral("statusEmpty"));
    statusEmpty_->setAlignment(Qt::AlignCenter);
    // Close to the ring's own size of 170, so the card does not collapse when the year has no
    // data.
    statusEmpty_->setFixedHeight(190);
    card->contentLayout()->addWidget(statusEmpty_);
    card->contentLayout()->addStretch(1);
    return card;
}

QWidget* DashboardScreen::buildAgeCard(QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("ageCard"));
    // Left empty because the title carries a year, which refreshFigures fills in together with the
    // counts.
    ageTitle_ = plainLabel(QString(), card, 16, QFont::Bold, AppTheme::light().colors().onSurface);
    ageTitle_->setObjectName(QStringLiteral("ageCardTitle"));
    QHBoxLayout* heading = cardHeading(card, QStringLiteral("bar_chart"), ageTitle_);
    auto* details =
        new Button(QStringLiteral("open_in_new"), QStringLiteral("Részletes KSH"), Button::Variant::Text, card);
    details->setObjectName(QStringLiteral("kshDetailsButton"));
    connect(details, &QPushButton::clicked, this, [this] { state_.setSelectedNavIndex(Statistics); });
    // Lands at the right edge, because the title before it takes the stretch.
    heading->addWidget(details);

    auto* keys = new QHBoxLayout;
    keys->setSpacing(16);
    keys->addWidget(new LegendDot(rgb(palette::kBoys), QStringLiteral("Fiú"), card));
    keys->addWidget(new LegendDot(rgb(palette::kGirls), QStringLiteral("Lány"), card));
    keys->addWidget(new LegendDot(rgb(palette::kNotGiven), QStringLiteral("Nincs megadva"), card));
    keys->addStretch(1);
    card->contentLayout()->addLayout(keys);
    bars_ = new AgeGroupBarChart(card);
    card->contentLayout()->addWidget(bars_);
    card->contentLayout()->addStretch(1);
    return card;
}

QWidget* DashboardScreen::buildNurseryCard(QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("nurseryCard"));
    cardHeading(card, QStringLiteral("home_work"),
                plainLabel(QStringLiteral("Bölcsődék szerinti létszám"), card, 16, QFont::Bold,
                           AppTheme::light().colors().onSurface));
    // A fixed pool of hidden rows: refreshNurseries only fills and shows them, so no widgets are
    // created or deleted as the list changes.
    for (int i = 0; i < kShownNurseries; ++i) {
        auto* row = new NurseryRow(card);
        row->hide();
        nurseryRows_.push_back(row);
        card->contentLayout()->addWidget(row);
    }
    nurseryEmpty_ = plainLabel(QStringLiteral("Még nincs rögzített bölcsőde. A Beállítások → Bölcsődék törzslistája "
                                              "fülön vehetsz fel telephelyet."),
                               card, 13, QFont::Normal, AppTheme::light().mutedText());
    nurseryEmpty_->setObjectName(QStringLiteral("nurseryEmpty"));
    nurseryEmpty_->setWordWrap(true);
    card->contentLayout()->addWidget(nurseryEmpty_);
    card->contentLayout()->addStretch(1);
    return card;
}

QWidget* DashboardScreen::buildRecentCard(QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("recentCard"));
    QHBoxLayout* heading = cardHeading(card, QStringLiteral("history"),
                                       plainLabel(QStringLiteral("Legutóbb módosított gyermekek"), card, 16,
                                                  QFont::Bold, AppTheme::light().colors().onSurface));
    auto* all = new Button(QStringLiteral("Összes megtekintése"), Button::Variant::Text, card);
    all->setObjectName(QStringLiteral("recentAllButton"));
    connect(all, &QPushButton::clicked, this, [this] { jumpToSearch(std::nullopt); });
    heading->addWidget(all);
    for (int i = 0; i < kShownRecent; ++i) {
        auto* row = new RecentChildRow(card);
        row->hide();
        // The row is captured, not its child: refreshFigures gives the same row another child
        // later, and childId() is read at the click, so it names the one shown by then.
        connect(row, &RecentChildRow::clicked, this, [this, row] { openChild(row->childId(), Application); });
        connect(row, &RecentChildRow::agreementRequested, this, [this, row] { openChild(row->childId(), Agreement); });
        recentRows_.push_back(row);
        card->contentLayout()->addWidget(row);
    }
    recentEmpty_ = plainLabel(QStringLiteral("Még nincs felvett gyermek. Kattints az „Új felvételi kérelem” gombra!"),
                              card, 13, QFont::Normal, AppTheme::light().mutedText());
    recentEmpty_->setObjectName(QStringLiteral("recentEmpty"));
    recentEmpty_->setWordWrap(true);
    card->contentLayout()->addWidget(recentEmpty_);
    card->contentLayout()->addStretch(1);
    // The stretch above presses the divider and the backup line to the bottom of the card, however
    // few rows are visible.
    card->contentLayout()->addWidget(divider(card));
    auto* cloud = new QHBoxLayout;
    cloud->setSpacing(8);
    cloudIcon_ = new QLabel(card);
    // The size is fixed before there is a picture, so the text beside it does not shift when
    // refreshCloudLine sets the icon.
    cloudIcon_->setFixedSize(20, 20);
    cloud->addWidget(cloudIcon_);
    cloudText_ = pageLabel(QString(), card, 12.5, QFont::DemiBold, rgb(palette::kBlueGrey));
    cloudText_->setObjectName(QStringLiteral("cloudLine"));
    cloud->addWidget(cloudText_, 1);
    card->contentLayout()->addLayout(cloud);
    return card;
}

// --- updating -----------------------------------------------------------------------------------

DashboardScreen::Body DashboardScreen::body() const {
    // The state is derived from the visible page, so there is no second field to keep in step.
    // Anything but the failed and content pages counts as loading.
    switch (stack_->currentIndex()) {
    case FailedIndex:
        return Body::Failed;
    case ContentIndex:
        return Body::Content;
    default:
        return Body::Loading;
    }
}

QString DashboardScreen::errorText() const {
    // The label keeps its last message after a recovery, so the text is handed out only while the
    // failed page is showing.
    return body() == Body::Failed ? error_->text() : QString();
}

void DashboardScreen::refresh() {
    AsyncResource<std::vector<ChildSummary>>& children = state_.dashboardChildren();
    // The error is tested before the value, so a failed read replaces figures that are already on
    // screen.
    if (children.hasError()) {
        error_->setText(QStringLiteral("Hiba a főlap betöltésekor: ") + children.errorMessage());
        stack_->setCurrentIndex(FailedIndex);
        Q_EMIT refreshed();
        return;
    }
    // Only the first read shows the spinner; later ones keep the figures until they land.
    if (!children.hasValue()) {
        stack_->setCurrentIndex(LoadingIndex);
        // Leaves without emitting refreshed: listeners hear the signal only when the page has
        // settled on an error or on content.
        return;
    }
    // refreshFigures must come before refreshNurseries, which dereferences the stored figures_.
    // The stack turns to the content after all of them, so the page appears already filled.
    refreshHeader();
    refreshTiles();
    refreshFigures(*children.value());
    refreshNurseries();
    refreshCloudLine();
    stack_->setCurrentIndex(ContentIndex);
    Q_EMIT refreshed();
}

void DashboardScreen::refreshHeader() {
    const std::optional<SettingsMap>& settings = state_.appSettings().value();
    // A missing setting and a blank one are told apart: without settings or without the key the
    // default name is shown, while a stored name of spaces trims to nothing and hides the chip.
    const std::optional<QString> stored =
        settings ? settings->find(QStringLiteral("institution_name")) : std::optional<QString>();
    const QString institution = stored ? stored->trimmed() : QStringLiteral("DEMÓ intézmény");
    const QFontMetrics chipMetrics(institutionChip_->font());
    // A name wider than 336 pixels is cut with an ellipsis; the tooltip below carries it in full.
    institutionChip_->setText(chipMetrics.elidedText(institution, Qt::ElideRight, kChipMaxWidth - 24));
    institutionChip_->setToolTip(institution);
    institutionChip_->setVisible(!institution.isEmpty());

    const std::optional<AuthenticatedUser>& user = state_.currentUser();
    // A missing user and a user whose name is only spaces both get the generic name, so the
    // greeting has no gap.
    const QString name =
        user && !user->fullName.trimmed().isEmpty() ? user->fullName.trimmed() : QStringLiteral("Felhasználó");
    // With nobody signed in the role falls back to the viewer. The explicit UserRole gives both
    // branches of the conditional the same type.
    const UserRole role = user ? user->role : UserRole(UserRole::Viewer);
    greeting_->setText(QStringLiteral("Üdvözlünk, ") + name + QStringLiteral(" (") + role.label() +
                       QStringLiteral(")  •  ") + hungarianLongDate(QDate::currentDate()));
    newApplication_->setVisible(user && state_.canEdit());
}

void DashboardScreen::refreshTiles() {
    // The same test as in onTileClicked, so the tile promises a new application exactly when a
    // click would create one, and otherwise just names the page it opens.
    const bool mayEdit = state_.currentUser() && state_.canEdit();
    const bool director = state_.currentUser() && state_.currentUser()->role == UserRole::Director;
    tiles_[SearchTile]->setTexts(QStringLiteral("Gyermekek keresése"),
                                 QStringLiteral("Szűrés név, TAJ, szülő, év és státusz szerint"));
    tiles_[ApplicationTile]->setTexts(mayEdit ? QStringLiteral("Új felvételi kérelem")
                                              : QStringLiteral("Felvételi kérelem"),
                                      QStringLiteral("Gyermekadatok, TAJ CDV, indokok, 2 oldalas PDF"));
    tiles_[ApplicationTile]->setIconName(mayEdit ? QStringLiteral("person_add") : QStringLiteral("assignment_ind"));
    tiles_[AgreementTile]->setTexts(QStringLiteral("Megállapodás & 11 nyomtatvány"),
                                    QStringLiteral("Szerződések, 5/6/9. melléklet, térítési díj kerekítés"));
    tiles_[BookTile]->setTexts(QStringLiteral("Hivatalos Felvételi könyv"),
                               QStringLiteral("Éves fekvő A4 PDF (C.3354-10) lezárással, hitelesítéssel"));
    tiles_[StatisticsTile]->setTexts(QStringLiteral("KSH korcsoport statisztika"),
                                     QStringLiteral("Életkor hónapban, telephelyi bontás, PDF és Excel"));
    // Both variants lead to the same page index; only the wording and the icon tell a director
    // from the others.
    if (director)
        tiles_[SettingsOrHelpTile]->setTexts(QStringLiteral("Beállítások, sablonok & mentés"),
                                             QStringLiteral("13 sablon, felhős mentés, adatimport, RBAC, Audit"));
    else
        tiles_[SettingsOrHelpTile]->setTexts(QStringLiteral("Súgó és kézikönyv"),
                                             QStringLiteral("Részletes útmutató és nyomtatható PDF kézikönyv"));
    tiles_[SettingsOrHelpTile]->setIconName(director ? QStringLiteral("settings") : QStringLiteral("help"));
}

void DashboardScreen::refreshFigures(const std::vector<ChildSummary>& children) {
    // The reference day follows from the selected year and today, so it can change while the list
    // of children stays the same. That is why it takes part in the test below.
    const HuDateTime day = ageReferenceDay(state_.selectedYear(), QDate::currentDate());
    const ChildSummary* from = children.empty() ? nullptr : children.data();
    // Refreshes caused by settings, nurseries or rights usually leave the children alone, and this
    // skips the recount and the chart updates for them. Testing figures_ first lets the very first
    // run through, even for an empty list.
    if (figures_ && from == countedFrom_ && children.size() == countedSize_ && day == countedDay_) return;
    countedFrom_ = from;
    countedSize_ = children.size();
    countedDay_ = day;
    figures_ = computeDashboardFigures(children, day);
    const DashboardFigures& f = *figures_;

    kpiTotal_->setValue(QString::number(f.total), genderCaption(f.boys, f.girls));
    kpiAdmitted_->setValue(QString::number(f.admitted), admittedCaption(f.admitted, f.total));
    kpiWaiting_->setValue(QString::number(f.waiting), waitingCaption(f.waiting));

    std::vector<DonutSegment> segments = donutSegments(f);
    statusFilled_->setVisible(f.total > 0);
    statusEmpty_->setVisible(f.total == 0);
    // Legend rows are added as needed and kept: going from five segments to three hides two rows,
    // and going back shows them again.
    while (legendRows_.size() < segments.size()) {
        auto* row = new StatusLegendRow(legendLayout_->parentWidget());
        connect(row, &StatusLegendRow::activated, this, [this](const QString& status) { jumpToSearch(status); });
        // Inserting at the current row count puts the row after the existing ones and before the
        // closing stretch: with three rows it takes index 3 and the stretch moves to 4.
        legendLayout_->insertWidget(int(legendRows_.size()), row);
        legendRows_.push_back(row);
    }
    // Two passes are needed, because no row can be given the shared width until every entry has
    // been set and measured.
    int widest = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        legendRows_[i]->setEntry(segments[i], f.total);
        widest = std::max(widest, legendRows_[i]->oneLineWidth());
    }
    // One layout for the whole legend: every row on one line, or every count under its status.
    for (std::size_t i = 0; i < legendRows_.size(); ++i) {
        legendRows_[i]->setSharedOneLineWidth(widest);
        legendRows_[i]->setVisible(i < segments.size());
    }
    // The segments are moved away here, so this has to come after the loops that still read their
    // size and contents.
    ring_->setData(std::move(segments), f.total);

    // Only the year comes from the reference day, the rest of the date is fixed text: a day in
    // 2025 gives (2025. 05. 31.).
    ageTitle_->setText(QStringLiteral("KSH korcsoportos eloszlás (") + QString::number(day.year()) +
                       QStringLiteral(". 05. 31.)"));
    bars_->setTally(f.ageGroups);

    // The list holds pointers, not copies, and is used up within this call while the children are
    // still alive.
    const std::vector<const ChildSummary*> recent = recentlyChanged(children, kShownRecent);
    for (std::size_t i = 0; i < recentRows_.size(); ++i) {
        RecentChildRow* row = recentRows_[i];
        row->setVisible(i < recent.size());
        // Beyond the end there is no entry to read; such a row was just hidden and may keep its
        // old child until it is filled again.
        if (i >= recent.size()) continue;
        const db::ChildrenData& child = recent[i]->child;
        // A child without a status gets an empty text, which goes to the row and to the colour
        // lookup alike.
        const QString status = child.status.value_or(QString());
        row->setEntry(child.id, child.fullName, recentChildSubline(*recent[i]), status, statusColor(status),
                      avatarLetter(child.fullName));
    }
    recentEmpty_->setVisible(recent.empty());
}

void DashboardScreen::refreshNurseries() {
    // Runs on every refresh, even when refreshFigures skipped its work, because the nursery list
    // can change while the children do not. A list that has no value yet is treated as empty.
    const std::optional<std::vector<db::Nursery>>& nurseries = state_.nurseries().value();
    // A named empty vector, so that the reference below has something to bind to that lives until
    // the end of the method.
    const std::vector<db::Nursery> none;
    const std::vector<db::Nursery>& list = nurseries ? *nurseries : none;
    // Requires a counted figures_, which refresh ensures by calling refreshFigures first.
    const DashboardFigures& f = *figures_;
    // The card counts the whole list, while the rows below are limited: with twelve nurseries it
    // says 12 and at most eight rows show.
    kpiNurseries_->setValue(QString::number(list.size()), nurseryCardCaption(f));
    const std::vector<NurseryHeadcount> rows = nurseryHeadcounts(list, f, kShownNurseries);
    for (std::size_t i = 0; i < nurseryRows_.size(); ++i) {
        nurseryRows_[i]->setVisible(i < rows.size());
        if (i < rows.size())
            nurseryRows_[i]->setEntry(rows[i].name, headcountText(rows[i].count, f.total), rows[i].fill);
    }
    nurseryEmpty_->setVisible(list.empty());
}

void DashboardScreen::refreshCloudLine() {
    const std::optional<SettingsMap>& settings = state_.appSettings().value();
    // Settings that are not loaded, a missing key and a blank value all read as no upload so far.
    const QString stored = settings ? settings->value(QStringLiteral("cloud_backup_last_at")).trimmed() : QString();
    const bool none = stored.isEmpty();
    const QColor color = rgb(none ? palette::kBlueGrey : palette::kTeal);
    const QString text = none ? QStringLiteral("Felhős mentés: még nincs feltöltés")
                              : QStringLiteral("Utolsó felhős mentés: ") + formatUploadTime(stored);
    // Avoids redrawing the icon and resetting the palette on refreshes that change nothing. On the
    // first call the label is still empty, so the text differs and everything is set.
    if (cloudText_->text() == text && cloudText_->property("uploaded").toBool() == !none) return;
    cloudText_->setText(text);
    cloudText_->setProperty("uploaded", !none);
    // WindowText is the palette role a label draws its text with; it gets the same colour as the
    // icon, so both switch together.
    QPalette palette = cloudText_->palette();
    palette.setColor(QPalette::WindowText, color);
    cloudText_->setPalette(palette);
    cloudIcon_->setPixmap(Icons::pixmap(none ? QStringLiteral("cloud_off") : QStringLiteral("cloud_done"), 20, color,
                                        devicePixelRatioF()));
}

// --- actions ------------------------------------------------------------------------------------

void DashboardScreen::onTileClicked(int tile) {
    switch (tile) {
    case SearchTile:
        jumpToSearch(std::nullopt);
        break;
    case ApplicationTile:
        // The rights are read again at the click rather than remembered from the last refresh.
        // Without them the tile just opens the application page.
        if (state_.currentUser() && state_.canEdit())
            startDetached(createNewChild());
        else
            state_.setSelectedNavIndex(Application);
        break;
    case AgreementTile:
        // An agreement belongs to a child, so with none selected the click leads to the search,
        // where one can be picked.
        state_.setSelectedNavIndex(state_.selectedChildId() ? Agreement : Search);
        break;
    case BookTile:
        state_.setSelectedNavIndex(EnrollmentBook);
        break;
    case StatisticsTile:
        state_.setSelectedNavIndex(Statistics);
        break;
    case SettingsOrHelpTile:
        state_.setSelectedNavIndex(kSettingsOrHelpPage);
        break;
    default:
        break;
    }
}

void DashboardScreen::openChild(const QString& childId, int page) {
    // The child is selected before the page changes, so that the page opens on the right one and
    // not on the previous selection.
    state_.setSelectedChildId(childId);
    state_.setSelectedNavIndex(page);
}

void DashboardScreen::jumpToSearch(const std::optional<QString>& status) {
    // Text left from an earlier search would narrow the result, so it is cleared first. No status
    // clears the filter too, and the page changes last, when both are in place.
    state_.setSearchQuery(QString());
    state_.setStatusFilter(status);
    state_.setSelectedNavIndex(Search);
}

QCoro::Task<void> DashboardScreen::createNewChild() {
    // Checks user and rights itself, since the header button and the tile both start it and either
    // may have changed since the last refresh.
    if (creating_ || !state_.currentUser() || !state_.canEdit()) co_return;
    // One at a time: a second click while the first runs would make a second child.
    creating_ = true;
    // The screen can be destroyed while the coroutine waits. Everything needed after a wait is
    // therefore copied into locals, and self is tested before any member is touched again.
    QPointer<DashboardScreen> self(this);
    // A copy, because the signed-in user may change during the wait; the audit entry then still
    // names the one who started the creation.
    const AuthenticatedUser user = *state_.currentUser();
    const std::optional<int> year = state_.selectedYear();
    // Holding shared pointers keeps both repositories alive until the calls finish, even if the
    // state lets go of them meanwhile.
    const std::shared_ptr<NidoraRepository> repository = state_.nidoraRepository();
    const std::shared_ptr<AuthRepository> audit = state_.authRepository();
    const QString failurePrefix = QStringLiteral("Létrehozási hiba: ");

    QString childId;
    try {
        childId = co_await repository->createEmptyChild(year);
    } catch (...) {
        const QString message = failurePrefix + errorMessage(std::current_exception());
        if (self) {
            // Releases the guard so that the user can try again; nothing has been selected and no
            // page has changed at this point.
            self->creating_ = false;
            Snackbar::show(self, message, SnackbarKind::Error);
        }
        co_return;
    }

    // The audit call has its own try, so its failure is kept for later and not mistaken for a
    // failed creation.
    std::optional<QString> auditFailure;
    try {
        // Named locals live in the coroutine's frame until the call completes, so the arguments
        // stay valid across the wait.
        const QString action(AuditAction::Create);
        const QString entityType = QStringLiteral("child");
        const QString label = QStringLiteral("Új felvételi kérelem");
        const QString details = QStringLiteral("Új gyermek rekord létrehozva a Főlapról");
        const std::optional<AuthenticatedUser> actor = user;
        const std::optional<QString> entityId = childId;
        co_await audit->logAudit(action, entityType, label, details, actor, entityId);
    } catch (...) {
        auditFailure = failurePrefix + errorMessage(std::current_exception());
    }
    // With the screen gone there is nothing left to show, but the child has been created and its
    // audit entry attempted all the same.
    if (!self) co_return;
    // Has to follow the test of self, as it writes to a member; from here on another child can be
    // created.
    creating_ = false;
    // The child exists even when its audit entry failed: show it rather than leave it unseen.
    state_.setSelectedChildId(childId);
    state_.dataRefreshTick().bump();
    state_.setSelectedNavIndex(Application);
    // Comes last, so the message appears once the new child's page has been chosen.
    if (auditFailure) Snackbar::show(this, *auditFailure, SnackbarKind::Error);
}

} // namespace nidora
