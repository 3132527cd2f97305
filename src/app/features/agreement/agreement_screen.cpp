/*
 * Shows and edits the agreement of the selected child: guardians, care dates and status, fees and
 * the printable documents. Data flows one way: AppState's resources signal a change, rebuild()
 * picks the page to show, and render() refills the widgets from current_ (the stored record) and
 * form_ (the edited care data). Writes go through coroutines that store a row, add an audit entry
 * and bump the data refresh tick. These coroutines copy what they need before their first await
 * and check a QPointer afterwards, since the page can be destroyed while they are suspended.
 */
#include "features/agreement/agreement_screen.h"

#include "core/auth/audit_action.h"
#include "core/network/network_errors.h"
#include "core/network/ui/child_presence_banner.h"
#include "core/network/ui/optimistic_conflict_dialog.h"
#include "core/pdf/document_services.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/divider.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/icons.h"
#include "core/widgets/page_states.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "core/widgets/tab_order.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

namespace {

using agreement::AgreementDocument;

// The navigation index that the button of the empty page switches to.
constexpr int kSearchPage = 1;

// A task that is already finished, for callbacks that must return a task even though the screen
// they would act on is gone.
QCoro::Task<void> nothingToDo() {
    co_return;
}

// Gives ids in the plain form without braces. It serves as the key of a new fee record and is
// passed along when the enrollment row is built.
QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A left-aligned button whose label is cut with an ellipsis when the width runs out.
class ElidingButton : public Button {
public:
    ElidingButton(const QString& icon, const QString& text, Variant variant, QWidget* parent)
        : Button(icon, text, variant, parent), full_(text) {
        setStyleSheet(QStringLiteral("text-align: left;"));
        // Its whole label is what it asks for; it gives way down to 120 px only when it must.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The floor below which a layout may not squeeze the button; resizeEvent() cuts the label
        // anywhere between this and the full width.
        setMinimumWidth(120);
    }
    QString fullText() const { return full_; }
    // As wide as the whole label wants, whatever is shown now: a wrapping row gives it that room.
    QSize sizeHint() const override {
        // Swaps the width of the shown text for that of the whole label. With a hint of 70 px for
        // a cut text of 40 px and a whole label of 200 px, the result is 70 + 200 - 40 = 230 px.
        // Without this, a button that was cut once would ask for its cut width and never grow
        // back.
        const QSize shown = Button::sizeHint();
        const QFontMetrics metrics = fontMetrics();
        return {shown.width() + metrics.horizontalAdvance(full_) - metrics.horizontalAdvance(text()), shown.height()};
    }

protected:
    // Chooses the shown text for the new width. Changing the text inside a resize does not make
    // the layout swing back and forth, because sizeHint() gives the same width for the cut and the
    // whole label.
    void resizeEvent(QResizeEvent* event) override {
        Button::resizeEvent(event);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        // The room left for text inside the style's own padding, less the icon and a gap of 8 px.
        // With contents of 200 px and a 16 px icon, 176 px remain. When the label has to be cut, a
        // further 8 px are kept free, and the cut text is never given less than 16 px to fit in.
        const int room = contents.width() - (icon().isNull() ? 0 : iconSize().width() + 8);
        // At its size hint the whole label fits; only a narrower button cuts it.
        setText(fontMetrics().horizontalAdvance(full_) <= room
                    ? full_
                    : fontMetrics().elidedText(full_, Qt::ElideRight, std::max(room - 8, 16)));
    }

private:
    // The whole label. text() may hold the cut one, so widths and tooltips must not be derived
    // from that.
    QString full_;
};

// A compact rounded label with an icon: the read-only and unsaved marks of the header.
QWidget* markLabel(QWidget* parent, const QString& icon, const QString& text, const StateColors& colors,
                   const QString& name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    // The frame's object name doubles as the style selector, so the border stays off the icon and
    // text inside. The name must therefore be usable as a style sheet id.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                             .arg(name, cssColor(colors.container), cssColor(colors.outline)));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(6);
    auto* glyph = new QLabel(frame);
    glyph->setPixmap(Icons::pixmap(icon, 16, colors.content, frame->devicePixelRatioF()));
    row->addWidget(glyph);
    QLabel* label = plainLabel(text, frame, 13, QFont::Medium, colors.content);
    label->setObjectName(name + QStringLiteral("Text"));
    row->addWidget(label);
    return frame;
}

// A heading line of a card: an icon and a title.
QHBoxLayout* cardHeading(QWidget* parent, const QString& icon, const QString& title) {
    const AppTheme& theme = AppTheme::light();
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* glyph = new QLabel(parent);
    glyph->setPixmap(Icons::pixmap(icon, 20, theme.colors().primary, parent->devicePixelRatioF()));
    row->addWidget(glyph);
    row->addWidget(plainLabel(title, parent, 16, QFont::DemiBold, theme.colors().onSurface));
    row->addStretch(1);
    return row;
}

// transparent: inside a card, the card's surface shows through.
QScrollArea* scrolling(QWidget* content, QWidget* parent, bool transparent = true) {
    auto* scroll = new QScrollArea(parent);
    // Lets the content follow the width of the viewport. The height still comes from the content's
    // minimum, which is why fitContent() sets that by hand for the page's own scroll area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    if (transparent) {
        // The scroll area, its viewport and the content each paint a background, so all three have
        // to be made transparent for the card to show through.
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
    }
    return scroll;
}

} // namespace

// Builds all pages once and leaves them without data; the first showEvent() starts the reads'
// signals through follow(). The AppState is held by reference and must outlive the screen.
AgreementScreen::AgreementScreen(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), session_(new RecordSaveSession(this)) {
    setObjectName(QStringLiteral("agreementScreen"));
    const AppTheme& theme = AppTheme::light();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    readFailureBox_ = new QWidget(this);
    auto* failureLayout = new QVBoxLayout(readFailureBox_);
    failureLayout->setContentsMargins(20, 16, 20, 0);
    readFailure_ = makeFailureStrip(readFailureBox_, QStringLiteral("agreementReadFailure"));
    // The strip itself stays shown for good; from here on only the box around it is shown or
    // hidden, which takes the margins away together with the strip.
    readFailure_->show();
    failureLayout->addWidget(readFailure_);
    readFailureBox_->hide();
    root->addWidget(readFailureBox_);
    stack_ = new QStackedWidget(this);
    root->addWidget(stack_);

    auto* loading = makeLoadingPage(stack_, QStringLiteral("agreementProgress"));
    // Pages are addressed by these enumerators. QStackedWidget appends when the index is beyond
    // the end, so pages must be inserted in the order of their values, or setCurrentIndex() would
    // show a different one.
    stack_->insertWidget(Loading, loading);

    error_ = plainLabel(QString(), stack_, 14, QFont::Normal, theme.colors().error);
    error_->setObjectName(QStringLiteral("agreementError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    stack_->insertWidget(Failed, error_);

    auto* empty = new QWidget(stack_);
    empty->setObjectName(QStringLiteral("agreementEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(
        Icons::pixmap(QStringLiteral("handshake"), 72, theme.colors().onSurfaceVariant, devicePixelRatioF()));
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignCenter);
    QLabel* emptyText =
        plainLabel(QStringLiteral("Válassz ki egy gyermeket a Keresés menüpontból a megállapodás kezeléséhez."), empty,
                   15, QFont::Normal, theme.colors().onSurfaceVariant);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyLayout->addWidget(emptyText);
    auto* toSearch =
        new Button(QStringLiteral("search"), QStringLiteral("Ugrás a kereséshez"), Button::Variant::Filled, empty);
    toSearch->setObjectName(QStringLiteral("agreementToSearch"));
    connect(toSearch, &QPushButton::clicked, this, [this] { state_.setSelectedNavIndex(kSearchPage); });
    emptyLayout->addWidget(toSearch, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    stack_->insertWidget(Empty, empty);

    // Created without a parent: scrolling() hands it to the scroll area further down, which then
    // owns it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("agreementContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // The child id is empty at this point and is filled in by render().
    banner_ = new ChildPresenceBanner(state_.networkController(), QString(), content);
    // The banner shows and hides itself, so its events are watched to recompute the page height.
    banner_->installEventFilter(this);
    column->addWidget(banner_);

    headerCard_ = new Card(content);
    headerCard_->setObjectName(QStringLiteral("agreementHeaderCard"));
    headerCard_->setStyleSheet(
        QStringLiteral("QFrame#agreementHeaderCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(cssColor(blend(theme.colors().surface, theme.colors().primary, 0.06)),
                 cssColor(withOpacity(theme.colors().primary, 0.35))));
    column->addWidget(headerCard_);
    buildHeader();

    declarationsCard_ = buildDeclarationsCard();
    // The card was built without a parent, so it is given one here before it enters the layout.
    declarationsCard_->setParent(content);
    column->addWidget(declarationsCard_);

    auto* tabCard = new Card(content);
    tabCard->setObjectName(QStringLiteral("agreementTabCard"));
    tabCard->contentLayout()->setContentsMargins(0, 4, 0, 0);
    tabs_ = new QTabWidget(tabCard);
    tabs_->setObjectName(QStringLiteral("agreementTabs"));
    tabs_->setDocumentMode(true);
    // Tabs keep their full titles at their natural width. When they don't fit, the bar scrolls
    // instead of cutting or stretching them.
    tabs_->tabBar()->setExpanding(false);
    tabs_->tabBar()->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->setUsesScrollButtons(true);

    const AppTheme& t = AppTheme::light();
    // Makes an empty container with a vertical layout. The render functions append their rows
    // through list->layout(), so the layout must exist before the first read lands.
    const auto listOf = [&](QWidget* page, const QString& name) {
        auto* list = new QWidget(page);
        list->setObjectName(name);
        auto* layout = new QVBoxLayout(list);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        return list;
    };
    const auto emptyNote = [&](QWidget* page, const QString& text) {
        QLabel* label = plainLabel(text, page, 14, QFont::Normal, t.mutedText());
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setContentsMargins(0, 24, 0, 0);
        label->hide();
        return label;
    };
    auto* guardiansPage = new QWidget;
    auto* guardiansLayout = new QVBoxLayout(guardiansPage);
    guardiansLayout->setContentsMargins(16, 8, 16, 8);
    noGuardians_ = emptyNote(guardiansPage, QStringLiteral("Nincs rögzített törvényes képviselő. A Felvételi kérelem "
                                                           "oldalon vehetsz fel képviselőt."));
    guardiansLayout->addWidget(noGuardians_);
    guardiansList_ = listOf(guardiansPage, QStringLiteral("agreementGuardians"));
    guardiansLayout->addWidget(guardiansList_);
    guardiansLayout->addStretch(1);
    // Added without a title because it carries a count: render() writes the titles of tabs 0 and
    // 2. The order of the three addTab() calls must therefore stay in step with those indices.
    tabs_->addTab(scrolling(guardiansPage, tabs_), QString());
    tabs_->addTab(scrolling(buildCareTab(), tabs_), QStringLiteral("Bölcsődei ellátás kezdete és státusz"));
    auto* feesPage = new QWidget;
    auto* feesLayout = new QVBoxLayout(feesPage);
    feesLayout->setContentsMargins(16, 8, 16, 8);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    feeAdd_ =
        new Button(QStringLiteral("add"), QStringLiteral("Új térítési díj sor"), Button::Variant::Tonal, feesPage);
    feeAdd_->setObjectName(QStringLiteral("feeAdd"));
    connect(feeAdd_, &QPushButton::clicked, this, [this] { openFeeDialog(std::nullopt); });
    addRow->addWidget(feeAdd_);
    feesLayout->addLayout(addRow);
    noFees_ = emptyNote(feesPage, QStringLiteral("Nincs rögzített térítési díj."));
    feesLayout->addWidget(noFees_);
    feesList_ = listOf(feesPage, QStringLiteral("agreementFees"));
    feesLayout->addWidget(feesList_);
    feesLayout->addStretch(1);
    tabs_->addTab(scrolling(feesPage, tabs_), QString());
    tabCard->contentLayout()->addWidget(tabs_);
    // Each tab scrolls inside itself and would accept very little height; this keeps the tab area
    // usable on a low window. fitContent() honours it through minimumHeight().
    tabCard->setMinimumHeight(320);
    column->addWidget(tabCard, 1);

    documentsCard_ = buildDocumentsCard();
    documentsCard_->setParent(content);
    column->addWidget(documentsCard_);

    scroll_ = scrolling(content, stack_, false);
    scroll_->setObjectName(QStringLiteral("agreementScroll"));
    // The content is laid out for the width of the viewport and wraps instead of running over, so
    // no sideways scrolling is offered.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport's resize events tell when the width available to the wrapping rows has changed.
    scroll_->viewport()->installEventFilter(this);
    stack_->insertWidget(Content, scroll_);
    stack_->setCurrentIndex(Loading);
}

AgreementScreen::~AgreementScreen() = default;

// Runs on every showing, but follow() returns at once after the first.
void AgreementScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    follow();
}

// Watches without consuming: the result of the base class is returned, so the viewport and the
// banner still handle their events.
bool AgreementScreen::eventFilter(QObject* watched, QEvent* event) {
    if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) fitContent();
    // The banner comes and goes with the network state, without a read of the page.
    if (watched == banner_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) fitContent();
    return QWidget::eventFilter(watched, event);
}

// The wrapping rows (data line, documents) grow taller as the page narrows; the scroll area sizes its
// content by the minimum height alone, so that height is worked out for the width at hand.
void AgreementScreen::fitContent() {
    // The filters can call this while the page is still being built, before there is a scroll area
    // to measure.
    if (!scroll_) return;
    QWidget* content = scroll_->widget();
    QLayout* layout = content->layout();
    const QMargins m = layout->contentsMargins();
    // The width that the cards really get, with the page margins taken off; heightForWidth() would
    // otherwise be asked about a width too large and report too few rows.
    const int width = scroll_->viewport()->width() - m.left() - m.right();
    int height = m.top() + m.bottom();
    int shown = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        // Asks for the explicit hidden state. isVisible() would be false for every card while the
        // page itself is not on screen, and the height would collapse to the margins.
        if (!w || w->isHidden()) continue;
        // A minimum set by hand may exceed the one the content asks for, as with the tab card's
        // 320, so the larger counts. Widgets whose height depends on the width may raise it
        // further.
        int h = std::max(w->minimumSizeHint().height(), w->minimumHeight());
        if (w->hasHeightForWidth()) h = std::max(h, w->heightForWidth(width));
        height += h;
        ++shown;
    }
    // Spacing lies between shown cards only. Three cards of 100, 60 and 320 px with margins of 20
    // and spacing of 14 give 40 + 480 + 28 = 548 px.
    if (shown > 1) height += layout->spacing() * (shown - 1);
    content->setMinimumHeight(height);
}

// Connects the page to the state once, on the first showing. The guard matters because a second
// set of connections would run rebuild() twice per change.
void AgreementScreen::follow() {
    if (following_) return;
    // From the first showing on, the page follows every read, shown or hidden.
    following_ = true;
    const auto again = [this] { rebuild(); };
    // Every source leads to the same full rebuild. It refills existing widgets, so there is no
    // need to tell which of them changed.
    connect(&state_.selectedChildAggregate(), &AsyncResourceBase::changed, this, again);
    connect(&state_, &AppState::selectedChildIdChanged, this, again);
    connect(&state_.nurseries(), &AsyncResourceBase::changed, this, again);
    connect(&state_.mealExemptionReasons(), &AsyncResourceBase::changed, this, again);
    connect(&state_.careExemptionReasons(), &AsyncResourceBase::changed, this, again);
    connect(&state_.appSettings(), &AsyncResourceBase::changed, this, again);
    connect(&state_, &AppState::permissionsChanged, this, again);
    connect(&state_, &AppState::currentUserChanged, this, again);
    // A read may have landed before the connections were made and will not signal again, so the
    // present state is taken over by hand.
    rebuild();
}

// Decides which page to show from the state of the child read: loading first, then failure, then a
// landed value without or with a child. Only the last case reaches render(), so a loading or
// failed read never alters current_ or the form.
void AgreementScreen::rebuild() {
    auto& read = state_.selectedChildAggregate();
    if (read.isLoading()) {
        // While re-reading, the page keeps what it shows; the form is filled only from a landed
        // read, so a refill never takes an older aggregate for the new tick. Another child chosen
        // hides the one shown until its own data lands, so nothing acts on the wrong child.
        const std::optional<QString> shown = current_ ? std::optional<QString>(current_->child.id) : std::nullopt;
        // rendered_ is false until a first read has ended, so the loading page shows until then.
        // Afterwards it returns only if the chosen child differs from the one held; with none held
        // and none chosen the two are equal and the page stays.
        if (!rendered_ || shown != state_.selectedChildId()) {
            readFailureBox_->hide();
            stack_->setCurrentIndex(Loading);
        }
        return;
    }
    if (read.hasError()) {
        const QString failure = QStringLiteral("Hiba: ") + read.errorMessage();
        // Unsaved edits of the child shown stay on screen, with "Mentés", below the failure.
        if (form_.dirty && current_ && current_->child.id == state_.selectedChildId() &&
            stack_->currentIndex() == Content) {
            readFailure_->setText(failure);
            readFailureBox_->show();
            return;
        }
        // Without edits to protect, the failure takes the whole page and the strip above would say
        // the same thing twice.
        readFailureBox_->hide();
        error_->setText(failure);
        stack_->setCurrentIndex(Failed);
        rendered_ = true;
        return;
    }
    readFailureBox_->hide();
    // The outer level is the result of the read, present because neither loading nor an error
    // applies. The inner optional is empty when there is no child to show.
    const std::optional<ChildAggregate>& aggregate = *read.value();
    rendered_ = true;
    if (!aggregate) {
        // The click handlers and coroutines check current_ before acting, so clearing it turns
        // them off while the empty page shows.
        current_.reset();
        stack_->setCurrentIndex(Empty);
        return;
    }
    current_ = *aggregate;
    // Only another child refills a form with edits; their registration goes with them.
    const bool hadEdits = form_.dirty;
    // populateFrom() comes first in the condition so that it runs whether or not there were edits.
    // hadEdits is taken before the call, since a refill may change the flag it reads.
    if (form_.populateFrom(*current_, state_.dataRefreshTick().value()) && hadEdits) state_.unsavedChanges().clear();
    render();
}

// Refills the whole content page from current_ and form_. The order matters in places: the VAT
// rate comes before the fee rows that use it, and the height is measured after everything has been
// shown or hidden.
void AgreementScreen::render() {
    if (!current_) return;
    // Holds back painting until all parts are filled, so the user doesn't see rows change one by
    // one. It must be switched on again before leaving.
    setUpdatesEnabled(false);
    // Kept as a member because the fee dialog needs the same rate as the rows. Missing settings
    // are treated as an empty map.
    vat_ = agreement::vatRate(state_.appSettings().value().value_or(SettingsMap()));
    banner_->setChildId(current_->child.id);
    renderHeader();
    // Both cards offer documents alone, so they vanish together for a user without the right to
    // print contracts.
    const bool print = state_.canPrintContracts();
    declarationsCard_->setVisible(print);
    documentsCard_->setVisible(print);
    tabs_->setTabText(0, QStringLiteral("Eljáró törvényes képviselők (%1)").arg(current_->guardians.size()));
    tabs_->setTabText(2, QStringLiteral("Térítési díj (%1)").arg(current_->feeRecords.size()));
    renderGuardians();
    renderCareTab();
    renderFees();
    // Rows come and go, and the declaration pairs are made side first: Tab follows what is shown.
    orderTabsVisually(scroll_->widget());
    stack_->setCurrentIndex(Content);
    // renderHeader() has already measured once, but before the cards were shown or hidden and the
    // rows refilled, so the height is worked out again.
    fitContent();
    setUpdatesEnabled(true);
    Q_EMIT rendered();
}

// Creates the header's widgets once and keeps pointers to the changing ones in header_;
// renderHeader() fills them and decides which are shown.
void AgreementScreen::buildHeader() {
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    auto* header = new QWidget(headerCard_);
    headerCard_->contentLayout()->addWidget(header);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* avatar = new QLabel(header);
    avatar->setFixedSize(44, 44);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px;").arg(cssColor(c.primaryContainer)));
    avatar->setPixmap(Icons::pixmap(QStringLiteral("child_care"), 26, c.onPrimaryContainer, devicePixelRatioF()));
    top->addWidget(avatar, 0, Qt::AlignTop);

    auto* group = new QWidget(header);
    auto* flow = new FlowLayout(group, 10, 6);
    // A flow layout lets the name, badge and status wrap when the page narrows, so a long name
    // doesn't push the save button out.
    flow->setContentsMargins(0, 0, 0, 0);
    header_.name = plainLabel(QString(), group, 19, QFont::Bold, c.primary);
    header_.name->setObjectName(QStringLiteral("agreementChildName"));
    flow->addWidget(header_.name);
    header_.badge = plainLabel(QString(), group, 12, QFont::DemiBold, c.onPrimary);
    header_.badge->setObjectName(QStringLiteral("agreementLegacyBadge"));
    header_.badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 6px; padding: 2px 8px;").arg(cssColor(c.primary)));
    flow->addWidget(header_.badge);
    header_.status = plainLabel(QString(), group, 12, QFont::Medium, c.primary);
    header_.status->setObjectName(QStringLiteral("agreementStatusChip"));
    header_.status->setStyleSheet(
        QStringLiteral("border: 1px solid %1; border-radius: 6px; padding: 1px 8px;").arg(cssColor(c.primary)));
    flow->addWidget(header_.status);
    flow->addWidget(plainLabel(QStringLiteral("• Megállapodás"), group, 13, QFont::Normal, theme.mutedText()));
    top->addWidget(group, 1, Qt::AlignVCenter);

    header_.readOnly = markLabel(header, QStringLiteral("visibility"), QStringLiteral("Csak olvasható"), c.infoState,
                                 QStringLiteral("agreementReadOnly"));
    top->addWidget(header_.readOnly, 0, Qt::AlignVCenter);
    header_.unsaved = markLabel(header, QStringLiteral("warning"), QStringLiteral("Mentetlen módosítások"),
                                c.warningState, QStringLiteral("agreementUnsaved"));
    top->addWidget(header_.unsaved, 0, Qt::AlignVCenter);
    header_.save = new Button(QStringLiteral("save"), QStringLiteral("Mentés"), Button::Variant::Filled, header);
    header_.save->setObjectName(QStringLiteral("agreementSave"));
    // The click handler can't await, so the task is started on its own; saveAndForget() also copes
    // with a save that is already running.
    connect(header_.save, &QPushButton::clicked, this, [this] { startDetached(saveAndForget()); });
    top->addWidget(header_.save, 0, Qt::AlignVCenter);
    layout->addLayout(top);

    QFrame* rule = divider(header);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(withOpacity(c.primary, 0.4))));
    layout->addWidget(rule);

    auto* data = new QWidget(header);
    data->setObjectName(QStringLiteral("agreementMetaLine"));
    // Stays empty here: renderHeader() adds pills to it as they are needed.
    header_.dataFlow = new FlowLayout(data, 22, 8);
    header_.dataFlow->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(data);
    header_.data = data;
}

// Fills the header. It runs with every render, and on its own whenever the unsaved mark changes,
// so it must not depend on the rest of render().
void AgreementScreen::renderHeader() {
    if (!current_) return;
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const db::ChildrenData& child = current_->child;
    header_.name->setText(child.fullName);
    header_.badge->setText(QStringLiteral("Ny.sz. #") +
                           (child.legacyId ? QString::number(*child.legacyId) : QStringLiteral("-")));
    // The status is taken from the form and not from the stored record, so a choice not yet saved
    // shows here at once. An empty text counts as no status.
    const bool hasStatus = form_.status && !form_.status->isEmpty();
    header_.status->setText(hasStatus ? *form_.status : QString());
    header_.status->setVisible(hasStatus);

    const bool editable = state_.canEdit();
    // A user without the right to edit gets the read-only mark in place of the save button, and no
    // unsaved mark either.
    header_.readOnly->setVisible(!editable);
    header_.unsaved->setVisible(editable && form_.dirty);
    header_.save->setVisible(editable);
    header_.save->setText(form_.dirty ? QStringLiteral("Mentés *") : QStringLiteral("Mentés"));
    // Setting a style sheet makes Qt polish the widget again, so it is done only when the flag
    // differs from the one last applied.
    if (header_.saveShownDirty != form_.dirty) {
        header_.saveShownDirty = form_.dirty;
        // In a style sheet Qt writes the "::" of a class name as "--", so this selector matches
        // nidora::Button.
        header_.save->setStyleSheet(form_.dirty
                                        ? QStringLiteral("nidora--Button { background: %1; color: %2; border: none; }")
                                              .arg(cssColor(c.warningState.content), cssColor(c.onError))
                                        : QString());
    }

    const std::vector<agreement::MetaPill> pills =
        agreement::headerPills(child, form_.assignedNurseryId, nurseriesOrEmpty());
    // Pills are made on demand and kept. New ones start blank; the loop below fills old and new
    // alike.
    while (header_.pills.size() < pills.size()) {
        MetaPillParts parts;
        parts.box = new QWidget(header_.data);
        parts.box->setObjectName(QStringLiteral("metaPill"));
        auto* row = new QHBoxLayout(parts.box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        parts.icon = new QLabel(parts.box);
        row->addWidget(parts.icon);
        parts.label = plainLabel(QString(), parts.box, 13, QFont::Medium, c.onSurfaceVariant);
        row->addWidget(parts.label);
        parts.value = plainLabel(QString(), parts.box, 14, QFont::Bold, c.onSurface);
        parts.value->setObjectName(QStringLiteral("metaPillValue"));
        row->addWidget(parts.value);
        header_.dataFlow->addWidget(parts.box);
        header_.pills.push_back(parts);
    }
    for (size_t i = 0; i < header_.pills.size(); ++i) {
        MetaPillParts& parts = header_.pills[i];
        // Surplus pills are hidden, not deleted: with five made and three needed now, the last two
        // disappear and are ready for the next child.
        if (i >= pills.size()) {
            parts.box->hide();
            continue;
        }
        // The pixmap is drawn anew only when the icon's name changes; the texts are set on every
        // pass.
        if (parts.iconName != pills[i].icon) {
            parts.iconName = pills[i].icon;
            parts.icon->setPixmap(Icons::pixmap(parts.iconName, 16, c.primary, devicePixelRatioF()));
        }
        parts.label->setText(pills[i].label + QStringLiteral(": "));
        parts.value->setText(pills[i].value);
        parts.box->show();
    }
    // Other texts or a changed number of pills can alter how many lines the row wraps to, and with
    // that the height of the page.
    fitContent();
}

// Brings the number of rows in line with the guardians and then refills each one. It needs
// current_ to be set. It also serves to undo a tick whose save failed, because it writes the
// stored value back into the box.
void AgreementScreen::renderGuardians() {
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const auto& guardians = current_->guardians;
    noGuardians_->setVisible(guardians.empty());
    // Rows are kept and refilled: a new widget per row and read costs more than the read itself.
    while (guardianRows_.size() < guardians.size()) {
        // A row is tied to its position and not to a guardian, since a later refill may put
        // someone else into it. The click handler looks the guardian up by this index when it
        // fires.
        const int index = int(guardianRows_.size());
        GuardianRow r;
        r.divider = divider(guardiansList_);
        guardiansList_->layout()->addWidget(r.divider);
        r.row = new QWidget(guardiansList_);
        r.row->setObjectName(QStringLiteral("guardianRow"));
        auto* h = new QHBoxLayout(r.row);
        h->setContentsMargins(4, 10, 4, 10);
        h->setSpacing(12);
        auto* glyph = new QLabel(r.row);
        glyph->setPixmap(Icons::pixmap(QStringLiteral("person"), 22, c.onSurfaceVariant, devicePixelRatioF()));
        h->addWidget(glyph, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        r.title = plainLabel(QString(), r.row, 14, QFont::DemiBold, c.onSurface);
        texts->addWidget(r.title);
        r.line = plainLabel(QString(), r.row, 13, QFont::Normal, c.onSurfaceVariant);
        r.line->setWordWrap(true);
        texts->addWidget(r.line);
        h->addLayout(texts, 1);
        r.tick = new QCheckBox(r.row);
        r.tick->setToolTip(QStringLiteral("Eljár a megállapodásnál"));
        // Uses clicked and not toggled: setChecked() in the refill below emits toggled, which
        // would save every tick again on each read. The bounds are checked because the list may
        // have shrunk since the row was made.
        connect(r.tick, &QCheckBox::clicked, this, [this, index](bool checked) {
            if (current_ && index < int(current_->guardians.size()))
                startDetached(toggleGuardian(current_->guardians[size_t(index)].id, checked));
        });
        h->addWidget(r.tick, 0, Qt::AlignVCenter);
        guardiansList_->layout()->addWidget(r.row);
        // The struct holds plain pointers, so copying it is cheap; the widgets belong to their Qt
        // parents.
        guardianRows_.push_back(r);
    }
    // Drops rows from the end until the counts agree. Taking the parent away removes the widget
    // from the list at once, while deleteLater() waits for the event loop, so a row whose own
    // signal is still being handled is not destroyed under it.
    while (guardianRows_.size() > guardians.size()) {
        for (QWidget* w : {guardianRows_.back().divider, guardianRows_.back().row}) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        guardianRows_.pop_back();
    }
    const bool editable = state_.canEdit();
    for (size_t i = 0; i < guardians.size(); ++i) {
        const db::LegalGuardian& guardian = guardians[i];
        GuardianRow& r = guardianRows_[i];
        // The line belongs above a row, so the first row has none.
        r.divider->setVisible(i > 0);
        r.title->setText(agreement::guardianTitle(guardian));
        r.line->setText(agreement::guardianContactLine(guardian));
        // The name carries the guardian's id and has to be renewed with each refill, because the
        // row may now stand for another guardian.
        r.tick->setObjectName(QStringLiteral("guardianActs_") + guardian.id);
        r.tick->setChecked(guardian.actsInAgreement);
        r.tick->setEnabled(editable);
    }
}

// Builds the fields of the care tab once. User input goes straight into form_, followed by
// markDirty(); renderCareTab() brings values the other way.
QWidget* AgreementScreen::buildCareTab() {
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("agreementCareTab"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(14);

    auto* dates = new QHBoxLayout;
    dates->setSpacing(16);
    careStart_ = new HuDateField(QStringLiteral("Bölcsődei ellátás kezdetének időpontja"), std::nullopt,
                                 [this](const std::optional<QString>& value) {
                                     form_.careStart = value;
                                     careStart_->setValue(value);
                                     markDirty();
                                 });
    careStart_->setObjectName(QStringLiteral("agreementCareStart"));
    plannedEnd_ = new HuDateField(QStringLiteral("Befejezés tervezett időpontja"), std::nullopt,
                                  [this](const std::optional<QString>& value) {
                                      form_.plannedEnd = value;
                                      plannedEnd_->setValue(value);
                                      markDirty();
                                  });
    plannedEnd_->setObjectName(QStringLiteral("agreementPlannedEnd"));
    dates->addWidget(careStart_, 1);
    dates->addWidget(plannedEnd_, 1);
    layout->addLayout(dates);

    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(16);
    // Makes a labelled drop-down and adds it to the row. The width is based on a minimum number of
    // characters, so long nursery names can't widen the page.
    const auto labelled = [&](const QString& label, const QString& name, int stretch) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(plainLabel(label, page, 12, QFont::DemiBold, c.onSurfaceVariant));
        auto* box = new QComboBox(page);
        box->setObjectName(name);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
        column->addWidget(box);
        boxes->addLayout(column, stretch);
        return box;
    };
    nurseryBox_ = labelled(QStringLiteral("A bölcsődei ellátás helye (kijelölt bölcsőde)"),
                           QStringLiteral("agreementNursery"), 2);
    statusBox_ = labelled(QStringLiteral("Státusz"), QStringLiteral("agreementStatus"), 1);
    // The first entry has no data, which the handler below reads as "no status".
    statusBox_->addItem(QStringLiteral("–"));
    for (const QString& status : agreement::statuses()) statusBox_->addItem(status, status);
    // Written on the user's choice only, so a stored value the list does not know survives refills.
    connect(nurseryBox_, &QComboBox::activated, this, [this](int index) {
        const QVariant data = nurseryBox_->itemData(index);
        // The first entry was added without data, so its QVariant is invalid and clears the
        // choice; every other entry yields the nursery's id.
        form_.assignedNurseryId = data.isValid() ? std::optional(data.toString()) : std::nullopt;
        markDirty();
    });
    // activated fires for the user's own choice and not for setCurrentIndex(), so a refill from
    // renderCareTab() does not mark the form as changed.
    connect(statusBox_, &QComboBox::activated, this, [this](int index) {
        const QVariant data = statusBox_->itemData(index);
        form_.status = data.isValid() ? std::optional(data.toString()) : std::nullopt;
        markDirty();
    });
    layout->addLayout(boxes);

    layout->addWidget(plainLabel(QStringLiteral("A felvételi kérelmen választott bölcsődék:"), page, 14,
                                 QFont::DemiBold, c.onSurface));
    // Fixed lines for the three choices of the admission request. They are only read on this page
    // and are not part of the form.
    for (int i = 0; i < 3; ++i) {
        choiceLines_[i] = plainLabel(QString(), page, 13, QFont::Normal, c.onSurfaceVariant);
        choiceLines_[i]->setObjectName(QStringLiteral("agreementChoice%1").arg(i + 1));
        choiceLines_[i]->setWordWrap(true);
        layout->addWidget(choiceLines_[i]);
    }
    layout->addStretch(1);
    return page;
}

// Refills the care tab. The editable fields come from form_, so unsaved edits survive a re-read,
// while the three choices come from the stored enrollment.
void AgreementScreen::renderCareTab() {
    const std::vector<db::Nursery> nurseries = nurseriesOrEmpty();
    // Ids and labels are put into one flat list, which makes a single comparison notice an added,
    // removed, reordered or renamed nursery.
    QStringList items;
    for (const db::Nursery& n : nurseries) items << n.id << agreement::nurseryLabel(n);
    // The box is filled again only if the list differs. The count check covers the first run with
    // no nurseries at all: both lists are then empty and equal, yet the "none" entry still has to
    // be added.
    if (items != nurseryItems_ || nurseryBox_->count() == 0) {
        nurseryItems_ = items;
        nurseryBox_->clear();
        nurseryBox_->addItem(QStringLiteral("– Nincs kijelölve –"));
        for (const db::Nursery& n : nurseries) nurseryBox_->addItem(agreement::nurseryLabel(n), n.id);
    }
    if (!form_.assignedNurseryId)
        nurseryBox_->setCurrentIndex(0);
    else
        nurseryBox_->setCurrentIndex(nurseryBox_->findData(*form_.assignedNurseryId)); // -1: not in the list
    // No status selects the first entry. A stored status missing from the list gives -1, which
    // leaves the box blank while form_ keeps the value.
    statusBox_->setCurrentIndex(form_.status ? statusBox_->findData(*form_.status) : 0);
    careStart_->setValue(form_.careStart);
    plannedEnd_->setValue(form_.plannedEnd);

    const auto& e = current_->enrollment;
    // A child without an enrollment has no choices; all three lines then show a dash.
    const std::optional<QString> choices[3] = {e ? e->choice1NurseryId : std::nullopt,
                                               e ? e->choice2NurseryId : std::nullopt,
                                               e ? e->choice3NurseryId : std::nullopt};
    for (int i = 0; i < 3; ++i) {
        const db::Nursery* n = agreement::findNursery(nurseries, choices[i]);
        choiceLines_[i]->setText(QStringLiteral("%1. ").arg(i + 1) +
                                 (n ? agreement::nurseryLabel(*n) : QStringLiteral("–")));
    }
    // A viewer sees the values but can neither click nor type into them.
    const bool editable = state_.canEdit();
    for (QWidget* input : std::initializer_list<QWidget*>{careStart_, plannedEnd_, nurseryBox_, statusBox_})
        input->setEnabled(editable);
}

// Brings the number of fee rows in line with the records, then refills each, in the same way as
// the guardians. Editing and deleting are separate rights, so a row may show either button, both
// or neither.
void AgreementScreen::renderFees() {
    const ColorScheme& c = AppTheme::light().colors();
    const auto& fees = current_->feeRecords;
    const bool editable = state_.canEdit();
    const bool deletable = state_.canDelete();
    feeAdd_->setVisible(editable);
    noFees_->setVisible(fees.empty());
    while (feeRows_.size() < fees.size()) {
        // The position is captured, not the record: rows are reused, and the handlers read the
        // record at this index when clicked.
        const int index = int(feeRows_.size());
        FeeRow r;
        r.divider = divider(feesList_);
        feesList_->layout()->addWidget(r.divider);
        r.row = new QWidget(feesList_);
        r.row->setObjectName(QStringLiteral("feeRow"));
        auto* h = new QHBoxLayout(r.row);
        h->setContentsMargins(4, 10, 4, 10);
        h->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        r.summary = plainLabel(QString(), r.row, 14, QFont::DemiBold, c.onSurface);
        r.summary->setObjectName(QStringLiteral("feeSummary"));
        r.summary->setWordWrap(true);
        texts->addWidget(r.summary);
        r.details = plainLabel(QString(), r.row, 13, QFont::Normal, c.onSurfaceVariant);
        r.details->setObjectName(QStringLiteral("feeDetails"));
        r.details->setWordWrap(true);
        texts->addWidget(r.details);
        h->addLayout(texts, 1);
        r.edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Szerkesztés"), r.row);
        connect(r.edit, &QToolButton::clicked, this, [this, index] {
            if (current_ && index < int(current_->feeRecords.size()))
                openFeeDialog(current_->feeRecords[size_t(index)]);
        });
        h->addWidget(r.edit, 0, Qt::AlignVCenter);
        r.remove = new IconButton(QStringLiteral("delete"), QStringLiteral("Törlés"), r.row, 20, c.error);
        connect(r.remove, &QToolButton::clicked, this, [this, index] {
            // deleteFee() takes its record by value, so it still has the amounts for the audit
            // entry after a re-read has replaced current_.
            if (current_ && index < int(current_->feeRecords.size()))
                startDetached(deleteFee(current_->feeRecords[size_t(index)]));
        });
        h->addWidget(r.remove, 0, Qt::AlignVCenter);
        feesList_->layout()->addWidget(r.row);
        feeRows_.push_back(r);
    }
    // As with the guardians, the surplus rows leave the list at once and are destroyed later by
    // the event loop, which matters when the row's own button led here.
    while (feeRows_.size() > fees.size()) {
        for (QWidget* w : {feeRows_.back().divider, feeRows_.back().row}) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        feeRows_.pop_back();
    }
    for (size_t i = 0; i < fees.size(); ++i) {
        const db::FeeRecord& fee = fees[i];
        FeeRow& r = feeRows_[i];
        r.divider->setVisible(i > 0);
        // Relies on vat_ having been set earlier in render(), so a changed rate reaches every row
        // with the rebuild that follows a settings change.
        r.summary->setText(agreement::feeRowSummary(fee, vat_));
        r.details->setText(agreement::feeRowDetails(fee));
        // The names of both buttons carry the record's id and are renewed along with the contents
        // of the row.
        r.edit->setObjectName(QStringLiteral("feeEdit_") + fee.id);
        r.edit->setVisible(editable);
        r.remove->setObjectName(QStringLiteral("feeDelete_") + fee.id);
        r.remove->setVisible(deletable);
    }
}

// Makes a button that opens one templated document. The template id is copied into the handler, so
// the caller's string need not last.
Button* AgreementScreen::documentButton(QWidget* parent, const QString& icon, const QString& text, int variant,
                                        const QString& templateId, const QString& objectName) {
    auto* button = new Button(icon, text, Button::Variant(variant), parent);
    button->setObjectName(objectName);
    connect(button, &QPushButton::clicked, this, [this, templateId] { startDetached(openTemplated(templateId)); });
    return button;
}

// Builds the card of declaration buttons, all of which lead to openTemplated(). It is returned
// without a parent; the constructor puts it into the page.
Card* AgreementScreen::buildDeclarationsCard() {
    auto* card = new Card;
    card->setObjectName(QStringLiteral("agreementDeclarations"));
    card->contentLayout()->addLayout(cardHeading(card, QStringLiteral("assignment"), QStringLiteral("Nyilatkozatok")));
    // The declarations keep their whole titles: on a narrow page they wrap onto more rows.
    auto* list = new QWidget(card);
    auto* flow = new FlowLayout(list, 16, 10);
    // Groups the literals of one button. They are turned into QStrings while the button is made,
    // and the struct itself is not kept.
    struct Long {
        const char* id;
        const char* label;
        const char* tooltip;
    };
    // Makes a button that may be cut when space runs out; the tooltip then still gives the full
    // title. Labels are read as UTF-8 because of their accented letters, while the ids are plain
    // ASCII.
    const auto longButton = [&](const Long& d) {
        auto* b = new ElidingButton(QString(), QString::fromUtf8(d.label), Button::Variant::Outlined, card);
        b->setObjectName(QStringLiteral("doc_") + QString::fromLatin1(d.id));
        b->setToolTip(QString::fromUtf8(d.tooltip));
        const QString id = QString::fromLatin1(d.id);
        connect(b, &QPushButton::clicked, this, [this, id] { startDetached(openTemplated(id)); });
        return b;
    };
    // Makes the button of the guide that belongs to a declaration; it opens through the same path
    // under its own template id.
    const auto guide = [&](const char* id, const char* tooltip) {
        Button* b = documentButton(card, QStringLiteral("chevron_right"), QStringLiteral("Tájékoztató"),
                                   int(Button::Variant::Outlined), QString::fromLatin1(id),
                                   QStringLiteral("doc_") + QString::fromLatin1(id));
        b->setToolTip(QString::fromUtf8(tooltip));
        return b;
    };
    // Puts a declaration and its guide into one box, so the flow layout moves them to the next row
    // together. The declaration takes the spare width and gives way first; the guide keeps its
    // size.
    const auto pair = [&](QWidget* main, QWidget* side) {
        auto* box = new QWidget(card);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(main, 1);
        row->addWidget(side, 0);
        return box;
    };
    // C++ leaves the order in which the two arguments are evaluated open, so the buttons' creation
    // order, and the default tab order with it, can't be relied on. orderTabsVisually() in
    // render() settles it.
    flow->addWidget(pair(longButton({"annex5_income", "5. sz. melléklet – Jövedelemnyilatkozat",
                                     "5. sz. melléklet – JÖVEDELEMNYILATKOZAT A SZEMÉLYI TÉRÍTÉSI DÍJ "
                                     "MEGÁLLAPÍTÁSÁHOZ"}),
                         guide("annex5_guide", "Tájékoztató a jövedelemnyilatkozat kitöltéséhez")));
    flow->addWidget(
        longButton({"free_care_declaration", "Nyilatkozat térítésmentes bölcsődei gondozás igénybevételéhez",
                    "Nyilatkozat térítésmentes bölcsődei gondozás igénybevételéhez"}));
    flow->addWidget(pair(longButton({"annex6_meals", "6. sz. melléklet – Gyermekétkeztetés nyilatkozat",
                                     "6. sz. melléklet – NYILATKOZAT a Gyvt. 21/B. § (1) bekezdés a) pontja szerinti "
                                     "ingyenes bölcsődei, mini bölcsődei és óvodai gyermekétkeztetés "
                                     "igénybevételéhez"}),
                         guide("annex6_guide", "Tájékoztató a nyilatkozat kitöltéséhez")));
    flow->addWidget(longButton({"annex9_care_place", "9. sz. melléklet – Igazolás ingyenes bölcsődei ellátáshoz",
                                "9. sz. melléklet – IGAZOLÁS az átmeneti gondozásban lévő, az ideiglenes hatállyal "
                                "elhelyezett és a nevelésbe vett gyermek ingyenes bölcsődei ellátásához"}));
    card->contentLayout()->addWidget(list);
    return card;
}

// Builds the card of the agreement's own documents. The two page ranges go through
// printAgreementPart(), which saves pending edits first; the other three are templates and open
// from the data as shown.
Card* AgreementScreen::buildDocumentsCard() {
    auto* card = new Card;
    card->setObjectName(QStringLiteral("agreementDocuments"));
    card->contentLayout()->addLayout(
        cardHeading(card, QStringLiteral("print"), QStringLiteral("Megállapodás dokumentumai")));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* left = new QWidget(card);
    auto* flow = new FlowLayout(left, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* pages12 =
        new Button(QStringLiteral("print"), QStringLiteral("Megállapodás 1–2. old."), Button::Variant::Filled, left);
    pages12->setObjectName(QStringLiteral("doc_pages12"));
    connect(pages12, &QPushButton::clicked, this,
            [this] { startDetached(printAgreementPart(AgreementDocument::Kind::AgreementPages12)); });
    flow->addWidget(pages12);
    auto* pages36 = new Button(QStringLiteral("description"), QStringLiteral("Megállapodás 3–6. old."),
                               Button::Variant::Tonal, left);
    pages36->setObjectName(QStringLiteral("doc_pages36"));
    connect(pages36, &QPushButton::clicked, this,
            [this] { startDetached(printAgreementPart(AgreementDocument::Kind::AgreementPages36)); });
    flow->addWidget(pages36);
    flow->addWidget(documentButton(left, QStringLiteral("photo_camera"), QStringLiteral("Nyilatkozat (Fotó/Videó)"),
                                   int(Button::Variant::Outlined), QStringLiteral("agreement_declaration"),
                                   QStringLiteral("doc_agreement_declaration")));
    row->addWidget(left, 1);
    auto* right = new QHBoxLayout;
    right->setSpacing(8);
    right->addWidget(documentButton(card, QStringLiteral("edit_note"), QStringLiteral("Megállapodás módosítás"),
                                    int(Button::Variant::Outlined), QStringLiteral("agreement_modification"),
                                    QStringLiteral("doc_agreement_modification")));
    right->addWidget(documentButton(card, QStringLiteral("cancel"), QStringLiteral("Megállapodás lemondás"),
                                    int(Button::Variant::Outlined), QStringLiteral("agreement_cancellation"),
                                    QStringLiteral("doc_agreement_cancellation")));
    row->addLayout(right);
    // When the buttons on the left wrap onto more rows, the right group stays level with the first
    // one.
    row->setAlignment(right, Qt::AlignTop);
    card->contentLayout()->addLayout(row);
    return card;
}

// Returns a copy, and an empty list while the nurseries have not been read or the read failed, so
// callers need no check and can keep the result across an await.
std::vector<db::Nursery> AgreementScreen::nurseriesOrEmpty() {
    return state_.nurseries().value().value_or(std::vector<db::Nursery>());
}

// --- Unsaved changes ---------------------------------------------------------------------------------

void AgreementScreen::markDirty() {
    // Without a child there is no record that the edit could belong to.
    if (!current_) return;
    form_.dirty = true;
    const QPointer<AgreementScreen> self(this);
    // Registers the page's save and discard actions with the application state. They hold a
    // QPointer, because the registration can outlast the page; once it is gone, saving does
    // nothing and discarding is skipped.
    state_.unsavedChanges().markDirty(
        QStringLiteral("Megállapodás"), [self] { return self ? self->saveAndForget() : nothingToDo(); },
        [self] {
            if (self) self->discardChanges();
        });
    // Only the header shows the form's status and the unsaved mark, so a full render isn't needed
    // for each edit.
    renderHeader();
}

// Takes back both halves of the unsaved state: the form's flag with its mark in the header, and
// the registration. The registration is cleared even if the flag was already down; the header is
// redrawn only if it changed.
void AgreementScreen::clearDirty() {
    if (form_.dirty) {
        form_.dirty = false;
        renderHeader();
    }
    state_.unsavedChanges().clear();
}

// Throws the edits away and shows the stored data again. The flag has to fall before rebuild(),
// because with a failed read rebuild() would otherwise keep the edited page on screen.
void AgreementScreen::discardChanges() {
    form_.dirty = false;
    form_.forget();
    rebuild();
}

void AgreementScreen::showFailure(const QString& prefix, const QString& message) {
    Snackbar::show(this, prefix + message, SnackbarKind::Error);
}

// --- Agreement save ----------------------------------------------------------------------------------

QCoro::Task<void> AgreementScreen::saveAndForget() {
    // The shell looks at the unsaved state once this ends, so a running save is waited for.
    if (session_->isSaving())
        co_await session_->waitIdle();
    else
        co_await saveAgreementMeta();
}

// Saves the care data in three steps: the child row with a conflict check, the enrollment row,
// then the audit entry. A conflict asks the user and may repeat the first step. The outcome lets
// printAgreementPart() decide whether to go on.
QCoro::Task<AgreementScreen::SaveOutcome> AgreementScreen::saveAgreementMeta() {
    // One save at a time: a second press while the first runs would only meet its own conflict.
    if (session_->isSaving()) co_return SaveOutcome::Skipped;
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    if (!user || !state_.canEdit() || !current_) co_return SaveOutcome::Skipped;
    // The form may be marked as changed and still equal the stored data, for example after a value
    // was changed and set back. The mark is then dropped and success reported without a write.
    if (form_.matches(*current_)) {
        // Nothing to write, so no entry either.
        clearDirty();
        Snackbar::show(this, QStringLiteral("Megállapodás adatai mentve."), SnackbarKind::Success);
        co_return SaveOutcome::Saved;
    }
    // Held as a local, so the turn lasts until the coroutine ends, whichever co_return it leaves
    // by.
    const RecordSaveSession::Turn turn = session_->begin();
    const QPointer<AgreementScreen> self(this);
    // The state outlives the page, so this reference and the copied pointers stay usable after an
    // await; this and its members may be used only after self has been checked.
    AppState& state = state_;
    const std::shared_ptr<NidoraRepository> repo = state.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state.authRepository();
    const QString childId = current_->child.id;
    ChildAggregate aggregate = *current_;
    bool force = false;
    QString now;
    for (;;) {
        // On a second round the page may have re-read the child while the dialog was open. The
        // newest record of the same child is taken; if another child is shown by now, the earlier
        // copy stays in use.
        if (current_ && current_->child.id == childId) aggregate = *current_;
        // Taken anew for each attempt. The value that finally succeeds is written to the row and
        // becomes the base for the next conflict check.
        now = HuDateUtils::nowUtcIso();
        const db::ChildrenCompanion row =
            agreement::childRowForSave(aggregate.child, form_.status, HuDateUtils::todayIso(), now);
        // The first round passes the timestamp the form was loaded with, so a change made
        // elsewhere is noticed. After the user chose to overwrite, no timestamp is passed and
        // nothing is compared.
        const std::optional<QString> expected = force ? std::nullopt : form_.baseUpdatedAt;
        // C++ does not allow co_await inside a catch block, so the conflict is carried out of it
        // before the dialog is awaited.
        std::optional<OptimisticConflictException> conflict;
        std::exception_ptr failure;
        try {
            co_await repo->saveChild(row, expected);
        } catch (const OptimisticConflictException& e) {
            conflict.emplace(e);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return SaveOutcome::Failed;
        if (failure) {
            showFailure(QStringLiteral("Mentési hiba: "), errorMessage(failure));
            co_return SaveOutcome::Failed;
        }
        if (!conflict) break;
        const ConflictResolution answer = co_await showOptimisticConflictDialog(this, *conflict);
        if (!self) co_return SaveOutcome::Cancelled;
        if (answer == ConflictResolution::Overwrite) {
            // Goes round again with the check turned off, building the row anew.
            force = true;
            continue;
        }
        // The user's edits are given up: the form forgets its child, and the bumped tick sets off
        // a read that fills it again.
        if (answer == ConflictResolution::ReloadLatest) {
            clearDirty();
            form_.forget();
            state.dataRefreshTick().bump();
            co_return SaveOutcome::Reloaded;
        }
        // Any other answer leaves the form as it is, still marked as changed, so nothing typed is
        // lost.
        co_return SaveOutcome::Cancelled;
    }
    // The next save expects what this one wrote.
    form_.baseUpdatedAt = now;

    // Gets the same timestamp that was used for the child row, so the two writes of one save carry
    // one time.
    const db::EnrollmentsCompanion enrollment = agreement::enrollmentRowForSave(aggregate, form_, newUuid(), now);
    // Copied now because the audit text is put together after the next await, when the form may be
    // gone along with the page.
    const QString statusText = form_.status.value_or(QStringLiteral("-"));
    std::exception_ptr failure;
    try {
        co_await repo->saveEnrollment(enrollment);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The child is stored: lists and forms must show it, the form stays changed.
        state.dataRefreshTick().bump();
        if (!self) co_return SaveOutcome::Failed;
        showFailure(QStringLiteral("Mentési hiba: "), errorMessage(failure));
        co_return SaveOutcome::Failed;
    }

    // From here to the next check of self only locals are used, so the entry is written even if
    // the user has left the page.
    const QString action(AuditAction::Update);
    const QString entityType = QStringLiteral("agreement");
    const QString label = agreement::childLabel(aggregate.child);
    const QString details = QStringLiteral("Megállapodás adatai mentve (státusz: ") + statusText + QStringLiteral(")");
    const std::optional<QString> entityId = childId;
    try {
        co_await auth->logAudit(action, entityType, label, details, user, entityId);
    } catch (...) {
        // The data is already stored, so a failed entry doesn't turn the save into a failure; it
        // is only reported at the end.
        failure = std::current_exception();
    }
    // With the page gone there is no form to reset, but the registration and the refresh belong to
    // the application state and still have to be dealt with.
    if (!self) {
        state.unsavedChanges().clear();
        state.dataRefreshTick().bump();
        co_return SaveOutcome::Saved;
    }
    // The mark goes before the tick is bumped, so the read that follows meets a form without
    // edits.
    clearDirty();
    state.dataRefreshTick().bump();
    if (failure)
        showFailure(QStringLiteral("Mentési hiba: "), errorMessage(failure));
    else
        Snackbar::show(this, QStringLiteral("Megállapodás adatai mentve."), SnackbarKind::Success);
    co_return SaveOutcome::Saved;
}

// --- Guardians -----------------------------------------------------------------------------------------

QCoro::Task<void> AgreementScreen::toggleGuardian(QString guardianId, bool acts) {
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    if (!user || !state_.canEdit()) co_return;
    // The names for the audit entry are collected before the first await, while current_ still
    // holds the child whose box was ticked.
    QString guardianName;
    QString childName;
    if (current_) {
        childName = current_->child.fullName;
        for (const db::LegalGuardian& g : current_->guardians)
            if (g.id == guardianId) guardianName = g.fullName;
    }
    const QPointer<AgreementScreen> self(this);
    AppState& state = state_;
    const std::shared_ptr<NidoraRepository> repo = state.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state.authRepository();
    const db::LegalGuardiansCompanion row = agreement::actingTickRow(guardianId, acts, HuDateUtils::nowUtcIso());
    std::exception_ptr failure;
    try {
        // Ticks are stored at once and apart from the form: they neither mark it as changed nor
        // wait for the save button.
        co_await repo->saveGuardian(row);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self) co_return;
        showFailure(QStringLiteral("Mentési hiba: "), errorMessage(failure));
        renderGuardians(); // back to the stored tick
        co_return;
    }
    const QString action(AuditAction::Update);
    const QString entityType = QStringLiteral("guardian");
    const QString details = QStringLiteral("Megállapodásnál eljáró státusz: ") +
                            (acts ? QStringLiteral("igen") : QStringLiteral("nem")) + QStringLiteral(" (") + childName +
                            QStringLiteral(")");
    const std::optional<QString> entityId = guardianId;
    try {
        co_await auth->logAudit(action, entityType, guardianName, details, user, entityId);
    } catch (...) {
        failure = std::current_exception();
    }
    // The guardian is stored by now, so the refresh is due even if the audit entry failed or the
    // page is gone.
    state.dataRefreshTick().bump();
    if (failure && self) showFailure(QStringLiteral("Mentési hiba: "), errorMessage(failure));
}

// --- Fees ----------------------------------------------------------------------------------------------

void AgreementScreen::openFeeDialog(std::optional<db::FeeRecord> existing) {
    // One dialog at a time: nothing opens while feeDialog_ still points to one.
    if (!current_ || !state_.canEdit() || feeDialog_) return;
    AgreementFeeDialog::Input input;
    input.existing = existing;
    const auto meal = state_.mealExemptionReasons().value().value_or(std::vector<db::FeeExemptionReason>());
    const auto care = state_.careExemptionReasons().value().value_or(std::vector<db::FeeExemptionReason>());
    // The record's stored reason goes in beside the current list, because the dialog can preselect
    // only a text that is among its options; without a match its box falls back to "no exemption".
    input.mealOptions = agreement::exemptionOptions(meal, existing ? existing->mealExemptionReason : std::nullopt);
    input.careOptions = agreement::exemptionOptions(care, existing ? existing->careExemptionReason : std::nullopt);
    // The dialog calculates with the same rate as the rows on the page.
    input.vat = vat_;
    input.today = HuDateUtils::todayIso();
    const QPointer<AgreementScreen> self(this);
    auto* dialog = new AgreementFeeDialog(
        std::move(input),
        [self, existing](AgreementFeeDialog::Values values) {
            // An exception from saveFee() passes through this task into the dialog, which then
            // stays open and shows it.
            return self ? self->saveFee(existing, std::move(values)) : nothingToDo();
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    feeDialog_ = dialog;
    // open() returns at once, unlike exec(), so no nested event loop runs; the result arrives
    // through the save callback.
    dialog->open();
}

// Stores one fee record for the dialog, as an update when existing is given and as a new record
// otherwise. A failed write is thrown on to the dialog, while a failed audit entry is not.
QCoro::Task<void> AgreementScreen::saveFee(std::optional<db::FeeRecord> existing, AgreementFeeDialog::Values values) {
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    if (!user || !state_.canEdit() || !current_) co_return;
    const QPointer<AgreementScreen> self(this);
    AppState& state = state_;
    const std::shared_ptr<NidoraRepository> repo = state.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state.authRepository();
    const QString now = HuDateUtils::nowUtcIso();
    db::FeeRecordsCompanion row;
    // Keeping the id makes this a change of the same record. The legacy id and the creation time
    // are carried over too, and only updatedAt moves on.
    row.id = existing ? existing->id : newUuid();
    row.legacyId = existing ? existing->legacyId : std::nullopt;
    row.childId = current_->child.id;
    row.mealFeeNet = values.meal;
    row.careFee = values.care;
    row.effectiveDate = values.date;
    row.mealExemptionReason = values.mealExemption;
    row.careExemptionReason = values.careExemption;
    row.createdAt = existing ? existing->createdAt : now;
    row.updatedAt = now;
    // Copied before the await, since current_ may hold another child or none once the write has
    // ended.
    const QString label = current_->child.fullName;
    std::exception_ptr failure;
    try {
        co_await repo->saveFeeRecord(row);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) showFailure(QStringLiteral("Mentési hiba: "), errorMessage(failure));
        std::rethrow_exception(failure); // the dialog stays open with its input
    }
    const QString action(existing ? AuditAction::Update : AuditAction::Create);
    const QString entityType = QStringLiteral("fee");
    // For a new record of 500 and 300 this reads "Térítési díj felvéve: étkezés 500 Ft, gondozás
    // 300 Ft".
    const QString details = QStringLiteral("Térítési díj %1: étkezés %2 Ft, gondozás %3 Ft")
                                .arg(existing ? QStringLiteral("módosítva") : QStringLiteral("felvéve"))
                                .arg(values.meal)
                                .arg(values.care);
    const std::optional<QString> entityId = existing ? std::optional(existing->id) : std::nullopt;
    try {
        co_await auth->logAudit(action, entityType, label, details, user, entityId);
    } catch (...) {
        failure = std::current_exception();
    }
    state.dataRefreshTick().bump();
    // The record is stored, so the dialog closes; only the missing entry is told.
    if (failure && self) showFailure(QStringLiteral("Mentési hiba: "), errorMessage(failure));
}

// Removes a fee record by a soft delete, then logs it and refreshes. It asks for the right to
// delete, which is separate from the right to edit that the other writes need.
QCoro::Task<void> AgreementScreen::deleteFee(db::FeeRecord fee) {
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    if (!user || !state_.canDelete() || !current_) co_return;
    const QPointer<AgreementScreen> self(this);
    AppState& state = state_;
    const std::shared_ptr<NidoraRepository> repo = state.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state.authRepository();
    const QString label = agreement::childLabel(current_->child);
    const QString id = fee.id;
    std::exception_ptr failure;
    try {
        co_await repo->softDeleteFeeRecord(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Without a stored deletion there is nothing to log or refresh, so the row stays on the
        // page.
        if (self) showFailure(QStringLiteral("Törlési hiba: "), errorMessage(failure));
        co_return;
    }
    const QString action(AuditAction::Delete);
    const QString entityType = QStringLiteral("fee");
    // The amounts go into the text because the record no longer shows up in the list afterwards.
    const QString details =
        QStringLiteral("Térítési díj sor törölve (%1 Ft + %2 Ft)").arg(fee.mealFeeNet).arg(fee.careFee);
    const std::optional<QString> entityId = id;
    try {
        co_await auth->logAudit(action, entityType, label, details, user, entityId);
    } catch (...) {
        failure = std::current_exception();
    }
    state.dataRefreshTick().bump();
    if (failure && self) showFailure(QStringLiteral("Törlési hiba: "), errorMessage(failure));
}

// --- Documents -----------------------------------------------------------------------------------------

QCoro::Task<void> AgreementScreen::printAgreementPart(AgreementDocument::Kind kind) {
    if (!current_ || !state_.canPrintContracts()) co_return;
    const QPointer<AgreementScreen> self(this);
    // Fixes the child to print before any await; the user may choose another while this runs.
    const QString childId = current_->child.id;
    // The document shows the stored state: a running save ends first, unsaved care data is saved.
    if (session_->isSaving()) {
        co_await session_->waitIdle();
        if (!self) co_return;
    }
    // The form must still belong to the child being printed: after the wait it may have been
    // filled with another one, whose edits are no business of this document.
    if (state_.canEdit() && form_.dirty && form_.loadedChildId == childId) {
        const SaveOutcome outcome = co_await saveAgreementMeta();
        // Only a failed save stops the printing. After a cancelled or reloaded conflict the
        // document still opens, showing what is stored.
        if (!self || outcome == SaveOutcome::Failed) co_return;
    }
    const std::shared_ptr<NidoraRepository> repo = state_.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state_.authRepository();
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    std::optional<ChildAggregate> fresh;
    std::exception_ptr failure;
    try {
        // Read from the repository and not taken from current_, because the refresh set off by the
        // save may not have landed yet.
        fresh = co_await repo->getChildAggregate(childId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        showFailure(QStringLiteral("Nyomtatási hiba: "), errorMessage(failure));
        co_return;
    }
    // The child no longer exists in the store, so there is nothing to print.
    if (!fresh) co_return;
    const AgreementDocument& document = agreement::agreementDocument(kind);
    const QString action(AuditAction::Print);
    const QString entityType = QStringLiteral("agreement");
    const QString label = agreement::childLabel(fresh->child);
    const QString details = document.title + QStringLiteral(" PDF megnyitva");
    const std::optional<QString> entityId = childId;
    try {
        // Logged before the preview opens, and a failure here ends the action: unlike with the
        // saves, no document is shown without its entry.
        co_await auth->logAudit(action, entityType, label, details, user, entityId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        showFailure(QStringLiteral("Nyomtatási hiba: "), errorMessage(failure));
        co_return;
    }
    DocumentServices& documents = state_.documentServices();
    const std::vector<db::Nursery> nurseries = nurseriesOrEmpty();
    const SettingsMap settings = state_.appSettings().value().value_or(SettingsMap());
    const ChildAggregate aggregate = *fresh;
    // Copies only: the preview builds again for printing and saving, maybe after the page is gone.
    DocumentServices::BuildOperation build = [&documents, aggregate, nurseries, settings, kind]() {
        // The two parts have builders of their own; any kind other than pages 3–6 takes the one
        // for pages 1–2.
        return kind == AgreementDocument::Kind::AgreementPages36
                   ? documents.buildAgreementPages36Pdf(aggregate, nurseries, settings)
                   : documents.buildAgreementPdf(aggregate, nurseries, settings);
    };
    const QString fileName = agreement::documentFileName(document, aggregate.child);
    const QString title = document.title + QStringLiteral(" – ") + aggregate.child.fullName;
    try {
        co_await documents.showPdfPreview(build, this, fileName, title);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) showFailure(QStringLiteral("Nyomtatási hiba: "), errorMessage(failure));
}

// Opens a document made from a template, with the same order as above: audit entry first, preview
// after. It neither saves nor reads again, so it shows the record as the page last loaded it.
QCoro::Task<void> AgreementScreen::openTemplated(QString templateId) {
    if (!current_ || !state_.canPrintContracts()) co_return;
    const QPointer<AgreementScreen> self(this);
    DocumentServices& documents = state_.documentServices();
    const std::shared_ptr<AuthRepository> auth = state_.authRepository();
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    // The page as shown: unsaved care data does not reach these documents.
    const ChildAggregate aggregate = *current_;
    const std::vector<db::Nursery> nurseries = nurseriesOrEmpty();
    const SettingsMap settings = state_.appSettings().value().value_or(SettingsMap());
    const QString specTitle = documents.templateTitle(templateId);
    const QString action(AuditAction::Print);
    const QString entityType = QStringLiteral("agreement");
    const QString label = agreement::childLabel(aggregate.child);
    const QString details = QStringLiteral("Nyomtatvány megnyitva: ") + specTitle;
    const std::optional<QString> entityId = aggregate.child.id;
    std::exception_ptr failure;
    try {
        co_await auth->logAudit(action, entityType, label, details, user, entityId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        showFailure(QStringLiteral("Nyomtatási hiba: "), errorMessage(failure));
        co_return;
    }
    // Holds copies of the data, as the preview may call it again later. The document services are
    // captured by reference and must therefore outlive the preview.
    DocumentServices::BuildOperation build = [&documents, aggregate, nurseries, settings, templateId]() {
        return documents.buildTemplatedDocumentPdf(aggregate, nurseries, settings, templateId);
    };
    const QString fileName = agreement::documentFileName(agreement::templatedDocument(templateId), aggregate.child);
    const QString title = specTitle + QStringLiteral(" – ") + aggregate.child.fullName;
    try {
        co_await documents.showPdfPreview(build, this, fileName, title);
    } catch (...) {
        failure = std::current_exception();
    }
    // The message needs the page as its parent, so a failure after the page was closed is not
    // shown.
    if (failure && self) showFailure(QStringLiteral("Nyomtatási hiba: "), errorMessage(failure));
}

} // namespace nidora
