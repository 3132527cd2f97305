/*
 * Shows one child's admission application as a form and saves, deletes and prints it. The selected
 * child's resource in AppState drives the page: rebuild picks what body_ shows, and populateFrom
 * copies the aggregate into values_ and the widgets. Edits run through markDirty, which also
 * registers the form with the shared holder of unsaved changes; formValues later joins the typed
 * texts with the choices kept in values_. Work that waits runs in coroutines that may outlast the
 * page, so they hold a QPointer to it and copy what they need before waiting. After a write they
 * bump dataRefreshTick, whose new value lets populateFrom refill a clean form.
 */
#include "features/enrollment/enrollment_application_screen.h"

#include "core/auth/audit_action.h"
#include "core/network/network_errors.h"
#include "core/network/ui/child_presence_banner.h"
#include "core/network/ui/optimistic_conflict_dialog.h"
#include "core/pdf/document_services.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/detached_task.h"
#include "core/utils/hu_date_utils.h"
#include "core/utils/taj_validator.h"
#include "core/widgets/alert_dialog.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/divider.h"
#include "core/widgets/header_layout.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/icons.h"
#include "core/widgets/page_states.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "core/widgets/tab_order.h"
#include "dialog_await.h"
#include "features/enrollment/application_widgets.h"
#include "features/enrollment/guardian_dialog.h"
#include "features/enrollment/street_picker_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

using application_ui::labeled;
using application_ui::lineEdit;
using application_ui::withButton;
using F = ApplicationFormValues;
namespace record = application_record;

namespace {

// Used as indices into body_, so the order must match the order in which the constructor adds the
// pages.
enum BodyPage { LoadingPage, ErrorPage, EmptyPage, ContentPage };

const QString kFormLabel = QStringLiteral("Felvételi kérelem");
// The first item of each choice list. It takes index 0, so the nursery at position k of choiceIds_
// sits at index k + 1.
const QString kNoNursery = QStringLiteral("– Nincs kiválasztva –");

// A random UUID as 36 characters, without the braces Qt would put around it. It serves
// enrollmentToSave and a guardian's toRow.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A small rounded label with an icon, in one of the theme's state colours.
QWidget* stateChip(const QString& objectName, const QString& iconName, const QString& text, const StateColors& look,
                   QWidget* parent) {
    auto* chip = new QFrame(parent);
    chip->setObjectName(objectName);
    // The selector names the chip itself. QLabel is a QFrame too, so a plain QFrame rule would
    // also draw the border around the icon and the text inside.
    chip->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                            .arg(objectName, cssColor(look.container), cssColor(look.outline)));
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(10, 4, 12, 4);
    layout->setSpacing(6);
    auto* icon = new QLabel(chip);
    icon->setPixmap(Icons::pixmap(iconName, 18, look.content, chip->devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addWidget(plainLabel(text, chip, 13, QFont::DemiBold, look.content));
    // Keeps the chip at the size of its content when the header has room to spare.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

QString guardianSubtitle(const db::LegalGuardian& g) {
    // The dash stands for a missing value. A text that is present but empty is shown as it is,
    // with nothing after the caption.
    const auto orDash = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("–"); };
    return QStringLiteral("Lakcím: ") + orDash(g.permanentAddress) + QStringLiteral(" • Tel: ") + orDash(g.phone) +
           QStringLiteral(" • Munkahely: ") + orDash(g.workplace);
}

} // namespace

// Builds the whole page at once but leaves the shared resources alone; startWatching connects to
// those on the first show. state is kept as a reference and is also used by coroutines that
// outlast the page, so it must outlive both.
EnrollmentApplicationScreen::EnrollmentApplicationScreen(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), session_(new RecordSaveSession(this)) {
    setObjectName(QStringLiteral("enrollmentApplicationScreen"));
    const AppTheme& theme = AppTheme::light();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(0);

    // The strip sits above body_ and not in it, so that rebuild can show a read failure together
    // with the form and its unsaved edits.
    readFailure_ = makeFailureStrip(this, QStringLiteral("applicationReadFailure"));
    layout->addWidget(readFailure_);
    // The four addWidget calls on body_ follow BodyPage: loading, error, empty, content. A page
    // added in between would shift the indices that rebuild uses.
    body_ = new QStackedWidget(this);
    body_->addWidget(makeLoadingPage(body_, QStringLiteral("applicationProgress")));
    error_ = plainLabel(QString(), body_, 14, QFont::DemiBold, theme.colors().error);
    error_->setObjectName(QStringLiteral("errorText"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    body_->addWidget(error_);

    auto* empty = new QWidget(body_);
    empty->setObjectName(QStringLiteral("noChildPlaceholder"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(Icons::pixmap(QStringLiteral("contact_page"), 72, theme.mutedText(), devicePixelRatioF()));
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    QLabel* emptyText =
        plainLabel(QStringLiteral("Válassz ki egy gyermeket a Keresés menüpontból, vagy vegyél fel új kérelmet."),
                   empty, 15, QFont::Normal, theme.colors().onSurfaceVariant);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyLayout->addWidget(emptyText);
    auto* toSearch =
        new Button(QStringLiteral("search"), QStringLiteral("Ugrás a kereséshez"), Button::Variant::Filled, empty);
    toSearch->setObjectName(QStringLiteral("goToSearchButton"));
    // The same index deleteChild goes to after a deletion.
    connect(toSearch, &QPushButton::clicked, this, [this] { state_.setSelectedNavIndex(1); });
    emptyLayout->addSpacing(8);
    emptyLayout->addWidget(toSearch, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(2);
    body_->addWidget(empty);

    auto* content = new QWidget(body_);
    content->setObjectName(QStringLiteral("applicationContent"));
    buildContent(content);
    // The fields are made before the rows that show them: Tab follows the rows instead.
    orderTabsVisually(content);
    body_->addWidget(content);
    layout->addWidget(body_, 1);

    // Rights may change while the page is open or before it was first shown. The three refreshes
    // cope with an empty aggregate_, so no child needs to be loaded. applyPermissions covers the
    // fixed fields, while the header and the guardian rows decide for themselves which buttons to
    // show.
    connect(&state_, &AppState::permissionsChanged, this, [this] {
        refreshHeader();
        applyPermissions();
        refreshGuardians();
    });
}

EnrollmentApplicationScreen::~EnrollmentApplicationScreen() = default;

// --- building -------------------------------------------------------------------------------------

void EnrollmentApplicationScreen::buildContent(QWidget* content) {
    const ColorScheme& c = AppTheme::light().colors();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Starts without a child. populateFrom sets the id whenever it fills the form for one.
    banner_ = new ChildPresenceBanner(state_.networkController(), QString(), content);
    layout->addWidget(banner_);

    // On a narrow window the titles wrap, then the actions move under them.
    auto* header = new HeaderLayout(nullptr, 10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = plainLabel(QString(), content, 20, QFont::Bold, c.onSurface);
    title_->setObjectName(QStringLiteral("applicationTitle"));
    title_->setWordWrap(true);
    titles->addWidget(title_);
    subtitle_ = plainLabel(QString(), content, 14, QFont::Normal, AppTheme::light().mutedText());
    subtitle_->setObjectName(QStringLiteral("applicationChildName"));
    subtitle_->setWordWrap(true);
    titles->addWidget(subtitle_);
    header->setTitles(titles);

    const ColorScheme& colors = AppTheme::light().colors();
    readOnlyChip_ = stateChip(QStringLiteral("readOnlyChip"), QStringLiteral("visibility"),
                              QStringLiteral("Csak olvasható"), colors.infoState, content);
    header->addWidget(readOnlyChip_);
    // The unsaved mark leads the actions: the room kept for it reads as the gap after the titles.
    unsavedChip_ = stateChip(QStringLiteral("unsavedChip"), QStringLiteral("warning"),
                             QStringLiteral("Mentetlen módosítások"), colors.warningState, content);
    header->addWidget(unsavedChip_);
    printButton_ =
        new Button(QStringLiteral("print"), QStringLiteral("Kérelem nyomtatása"), Button::Variant::Outlined, content);
    printButton_->setObjectName(QStringLiteral("printApplicationButton"));
    header->addWidget(printButton_);
    appendixButton_ =
        new Button(QStringLiteral("description"), QStringLiteral("Melléklet"), Button::Variant::Outlined, content);
    appendixButton_->setObjectName(QStringLiteral("printAppendixButton"));
    header->addWidget(appendixButton_);
    saveButton_ = new Button(QStringLiteral("save"), QStringLiteral("Mentés *"), Button::Variant::Filled, content);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    // The first edit shows the mark and stars the button; room for both is kept from the start,
    // so the header never reflows under the pointer.
    saveButton_->setMinimumWidth(saveButton_->sizeHint().width());
    saveButton_->setText(QStringLiteral("Mentés"));
    header->addWidget(saveButton_);
    deleteButton_ =
        new IconButton(QStringLiteral("delete"), QStringLiteral("Törlés (Intézményvezető)"), content, 22, colors.error);
    deleteButton_->setObjectName(QStringLiteral("deleteChildButton"));
    header->addWidget(deleteButton_);
    layout->addLayout(header);

    // A click makes the task and hands it to start, which returns without waiting for the result.
    // A second press of save during a running one does no harm: saveAll gets no turn from session_
    // and ends at once.
    connect(saveButton_, &QPushButton::clicked, this, [this] { start(saveAll()); });
    connect(printButton_, &QPushButton::clicked, this, [this] { start(printApplication()); });
    connect(appendixButton_, &QPushButton::clicked, this, [this] { start(printAppendix()); });
    connect(deleteButton_, &QToolButton::clicked, this, [this] { start(deleteChild()); });

    // Below the header the form scrolls as one: the data card keeps its full height and the tabs
    // get the room their page needs, however tall the banner and the window are.
    formScroll_ = new QScrollArea(content);
    formScroll_->setObjectName(QStringLiteral("applicationScroll"));
    formScroll_->setWidgetResizable(true);
    formScroll_->setFrameShape(QFrame::NoFrame);
    // The scroll area is no stop of its own for the Tab key; focus goes from field to field.
    formScroll_->setFocusPolicy(Qt::NoFocus);
    formScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(formScroll_);
    form->setObjectName(QStringLiteral("applicationForm"));
    auto* formLayout = new QVBoxLayout(form);
    // Room at the right for the scroll bar, so it never covers the cards' edges.
    formLayout->setContentsMargins(0, 0, 10, 2);
    formLayout->setSpacing(12);
    // Has to run before buildReasonsTab. It creates the line edits, and that tab takes two of
    // them, OtherEnrollmentReason and ChronicIllness, out of edits_; the other way round there
    // would be no widgets there to place.
    formLayout->addWidget(buildDataCard(form));

    auto* tabsCard = new Card(form);
    tabsCard->setObjectName(QStringLiteral("applicationTabsCard"));
    tabsCard->contentLayout()->setContentsMargins(8, 8, 8, 8);
    tabs_ = new QTabWidget(tabsCard);
    tabs_->setObjectName(QStringLiteral("applicationTabs"));
    tabs_->setDocumentMode(true);
    // The titles carry counts that change, so tabs keep their natural width and their text is not
    // shortened with dots.
    tabs_->tabBar()->setExpanding(false);
    tabs_->tabBar()->setElideMode(Qt::ElideNone);

    auto* guardians = new QWidget(tabs_);
    auto* guardiansLayout = new QVBoxLayout(guardians);
    guardiansLayout->setContentsMargins(8, 8, 8, 0);
    auto* guardianBar = new QHBoxLayout;
    guardianBar->addStretch(1);
    newGuardian_ = new Button(QStringLiteral("person_add"), QStringLiteral("Új törvényes képviselő"),
                              Button::Variant::Tonal, guardians);
    newGuardian_->setObjectName(QStringLiteral("newGuardianButton"));
    connect(newGuardian_, &QPushButton::clicked, this, [this] { start(openGuardianDialog(std::nullopt)); });
    guardianBar->addWidget(newGuardian_);
    guardiansLayout->addLayout(guardianBar);
    // The list stays empty here. refreshGuardians adds the placeholder text and the closing
    // stretch on its first call, and makeGuardianRow puts rows in front of that stretch.
    guardianList_ = new QWidget(guardians);
    guardianList_->setObjectName(QStringLiteral("guardianList"));
    guardianLayout_ = new QVBoxLayout(guardianList_);
    guardianLayout_->setContentsMargins(0, 0, 0, 0);
    guardianLayout_->setSpacing(0);
    guardiansLayout->addWidget(guardianList_, 1);
    // The order of these three calls is what GuardiansTab and ReasonsTab stand for in
    // refreshTabTitles. The first and third titles are left empty because they contain counts,
    // which that method fills in.
    tabs_->addTab(guardians, QString());
    tabs_->addTab(buildAdmissionTab(tabs_), QStringLiteral("Tervezett felvétel és választott bölcsődék"));
    tabs_->addTab(buildReasonsTab(tabs_), QString());
    // The tabs take the height of the page shown, not of the tallest one.
    const auto fitShownTab = [this](int shown) {
        // A page with the Ignored policy adds no height to the size hint of the stack inside the
        // tab widget. Setting the hidden pages to it leaves the shown page alone to decide the
        // height. Without this the short guardian list would be as tall as the full list of
        // reasons.
        for (int i = 0; i < tabs_->count(); ++i)
            tabs_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                            i == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        // Tells the layouts around the tabs to ask for the size hint again; the scroll area then
        // adapts its range.
        tabs_->updateGeometry();
    };
    connect(tabs_, &QTabWidget::currentChanged, this, fitShownTab);
    // The first tab became current before the connection was made, so its fitting is done by hand
    // once.
    fitShownTab(tabs_->currentIndex());
    tabsCard->contentLayout()->addWidget(tabs_, 1);
    formLayout->addWidget(tabsCard, 1);
    formScroll_->setWidget(form);
    layout->addWidget(formScroll_, 1);
}

// Creates the form's inputs, lays them out in five rows and connects their signals last. Two of
// the line edits made here are not placed here: buildReasonsTab moves them to its own page, and
// their connections go with them.
QWidget* EnrollmentApplicationScreen::buildDataCard(QWidget* parent) {
    const AppTheme& theme = AppTheme::light();
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("childDataCard"));
    QVBoxLayout* rows = card->contentLayout();
    rows->setSpacing(10);

    // AuthorizedPickup needs several lines and lives in pickup_, so its place in edits_ gets no
    // widget. Loops over edits_ must skip that index or test the pointer, as those below do. The
    // numbered object names are replaced right after.
    for (int t = 0; t < F::TextCount; ++t) {
        if (t == F::AuthorizedPickup) continue;
        edits_[std::size_t(t)] = lineEdit(QStringLiteral("field%1").arg(t), card);
    }
    const auto edit = [this](F::Text t) { return edits_[std::size_t(t)]; };
    edit(F::FullName)->setObjectName(QStringLiteral("childNameField"));
    edit(F::BirthName)->setObjectName(QStringLiteral("birthNameField"));
    edit(F::MothersName)->setObjectName(QStringLiteral("mothersNameField"));
    edit(F::Taj)->setObjectName(QStringLiteral("tajField"));
    edit(F::BirthPlace)->setObjectName(QStringLiteral("birthPlaceField"));
    edit(F::PostalCode)->setObjectName(QStringLiteral("postalCodeField"));
    edit(F::City)->setObjectName(QStringLiteral("cityField"));
    edit(F::Street)->setObjectName(QStringLiteral("streetField"));
    edit(F::HouseNumber)->setObjectName(QStringLiteral("houseNumberField"));
    edit(F::TemporaryAddress)->setObjectName(QStringLiteral("temporaryAddressField"));
    edit(F::Citizenship)->setObjectName(QStringLiteral("citizenshipField"));
    edit(F::ResidencePermitTitle)->setObjectName(QStringLiteral("residencePermitTitleField"));
    edit(F::ResidencePermitNumber)->setObjectName(QStringLiteral("residencePermitNumberField"));
    edit(F::FamilySituation)->setObjectName(QStringLiteral("familySituationField"));
    edit(F::ChronicIllness)->setObjectName(QStringLiteral("chronicIllnessField"));
    edit(F::OtherEnrollmentReason)->setObjectName(QStringLiteral("otherReasonField"));

    // Makes the small buttons beside the inputs and records them in fieldButtons_.
    // applyPermissions hides what is in that list from a viewer, so a button that changes a field
    // should be made through this.
    const auto fieldButton = [this, card](const QString& name, const QString& icon, const QString& tip) {
        auto* b = new IconButton(icon, tip, card, 18);
        b->setObjectName(name);
        fieldButtons_.push_back(b);
        return b;
    };

    // Row 1: name, birth name, TAJ number, gender.
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(12);
    row1->addWidget(labeled(QStringLiteral("Gyermek neve *"), edit(F::FullName), card), 2);
    IconButton* copyName = fieldButton(QStringLiteral("copyNameButton"), QStringLiteral("content_copy"),
                                       QStringLiteral("Gyermek nevének másolása"));
    // setText emits textChanged, so the copy counts as an edit and marks the form without further
    // code. The same holds for the address copy below.
    connect(copyName, &QToolButton::clicked, this,
            [this] { edits_[F::BirthName]->setText(edits_[F::FullName]->text()); });
    row1->addWidget(
        labeled(QStringLiteral("Gyermek születési neve"), withButton(edit(F::BirthName), copyName, card), card), 2);
    // The input and its message share one box, so labeled can treat them as a single field and the
    // message appears right under the number.
    auto* tajBox = new QWidget(card);
    auto* tajLayout = new QVBoxLayout(tajBox);
    tajLayout->setContentsMargins(0, 0, 0, 0);
    tajLayout->setSpacing(2);
    // This is a hint for on-screen keyboards and does not stop other characters. The formatter in
    // onTajEdited and the check in refreshTaj deal with what is typed.
    edit(F::Taj)->setInputMethodHints(Qt::ImhDigitsOnly);
    tajLayout->addWidget(edit(F::Taj));
    tajError_ = plainLabel(QString(), tajBox, 11, QFont::Normal, theme.colors().error);
    tajError_->setObjectName(QStringLiteral("tajError"));
    tajError_->setWordWrap(true);
    tajError_->hide();
    tajLayout->addWidget(tajError_);
    // A line edit action gives an icon inside the input. It stays hidden until refreshTaj has
    // something to show.
    tajIcon_ = edit(F::Taj)->addAction(QIcon(), QLineEdit::TrailingPosition);
    tajIcon_->setObjectName(QStringLiteral("tajIndicator"));
    tajIcon_->setVisible(false);
    row1->addWidget(labeled(QStringLiteral("TAJ száma (XXX XXX XXX)"), tajBox, card), 1);
    gender_ = new QComboBox(card);
    gender_->setObjectName(QStringLiteral("genderField"));
    // The positions matter: the activated handler below and refreshGender both take 1 as "fiú", 2
    // as "lány" and 0 as neither.
    gender_->addItems({QStringLiteral("–"), QStringLiteral("fiú"), QStringLiteral("lány")});
    QWidget* genderBox = labeled(QStringLiteral("Neme"), gender_, card);
    genderBox->setFixedWidth(120);
    row1->addWidget(genderBox);
    rows->addLayout(row1);

    // Row 2: mother's name, place and date of birth, registration.
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(12);
    row2->addWidget(labeled(QStringLiteral("Anyja neve"), edit(F::MothersName), card), 2);
    row2->addWidget(labeled(QStringLiteral("Születési helye"), edit(F::BirthPlace), card), 1);
    birthDate_ = new HuDateField(QString(), std::nullopt, {}, card);
    birthDate_->setObjectName(QStringLiteral("birthDateField"));
    row2->addWidget(labeled(QStringLiteral("Születési ideje"), birthDate_, card), 1);
    registeredDate_ = new HuDateField(QString(), std::nullopt, {}, card);
    registeredDate_->setObjectName(QStringLiteral("registeredDateField"));
    row2->addWidget(labeled(QStringLiteral("Nyilvántartásba vétel"), registeredDate_, card), 1);
    rows->addLayout(row2);

    // Row 3: the permanent address and the place of residence.
    auto* row3 = new QHBoxLayout;
    row3->setSpacing(12);
    QWidget* postal = labeled(QStringLiteral("Irsz."), edit(F::PostalCode), card);
    postal->setFixedWidth(90);
    row3->addWidget(postal);
    QWidget* city = labeled(QStringLiteral("Helység"), edit(F::City), card);
    city->setFixedWidth(130);
    row3->addWidget(city);
    IconButton* map = fieldButton(QStringLiteral("streetLookupButton"), QStringLiteral("map"),
                                  QStringLiteral("Keresés utcajegyzékből"));
    // pickStreet fills postal code, city and street together and leaves the house number to the
    // user.
    connect(map, &QToolButton::clicked, this, [this] { start(pickStreet()); });
    row3->addWidget(labeled(QStringLiteral("Utca"), withButton(edit(F::Street), map, card), card), 2);
    QWidget* house = labeled(QStringLiteral("Házszám"), edit(F::HouseNumber), card);
    house->setFixedWidth(90);
    row3->addWidget(house);
    IconButton* copyAddress = fieldButton(QStringLiteral("copyAddressButton"), QStringLiteral("content_copy"),
                                          QStringLiteral("Állandó lakcím átmásolása"));
    connect(copyAddress, &QToolButton::clicked, this,
            [this] { edits_[F::TemporaryAddress]->setText(composeChildAddress()); });
    row3->addWidget(
        labeled(QStringLiteral("Tartózkodási hely"), withButton(edit(F::TemporaryAddress), copyAddress, card), card),
        2);
    rows->addLayout(row3);

    // Row 4: citizenship and residence.
    auto* row4 = new QHBoxLayout;
    row4->setSpacing(12);
    row4->addWidget(labeled(QStringLiteral("Állampolgárság"), edit(F::Citizenship), card), 1);
    row4->addWidget(labeled(QStringLiteral("Tartózkodás jogcíme (nem magyar)"), edit(F::ResidencePermitTitle), card),
                    1);
    row4->addWidget(labeled(QStringLiteral("Tartózkodási okirat száma"), edit(F::ResidencePermitNumber), card), 1);
    row4->addWidget(labeled(QStringLiteral("Jelenlegi ellátás / család"), edit(F::FamilySituation), card), 1);
    rows->addLayout(row4);

    // Row 5: who may collect the child.
    pickup_ = new QPlainTextEdit(card);
    pickup_->setObjectName(QStringLiteral("authorizedPickupField"));
    // Without this the Tab key would type a tab into the text and the keyboard user could not
    // leave the field with it.
    pickup_->setTabChangesFocus(true);
    pickup_->setPlaceholderText(
        QStringLiteral("pl. Nagy Erzsébet – 4025 Debrecen, Piac utca 12. (nagymama); Kovács Péter – ..."));
    // Two lines of text plus 18 pixels for the frame and margins: with a line spacing of 17 the
    // field is 52 high. Longer texts scroll inside it.
    const int line = QFontMetrics(pickup_->font()).lineSpacing();
    pickup_->setFixedHeight(2 * line + 18);
    auto* pickupRow = new QWidget(card);
    auto* pickupLayout = new QHBoxLayout(pickupRow);
    pickupLayout->setContentsMargins(0, 0, 0, 0);
    pickupLayout->setSpacing(8);
    auto* pickupIcon = new QLabel(pickupRow);
    pickupIcon->setPixmap(
        Icons::pixmap(QStringLiteral("how_to_reg"), 22, theme.colors().onSurfaceVariant, devicePixelRatioF()));
    pickupLayout->addWidget(pickupIcon, 0, Qt::AlignTop | Qt::AlignHCenter);
    pickup_->setParent(pickupRow);
    pickupLayout->addWidget(pickup_, 1);
    rows->addWidget(labeled(QStringLiteral("Átvételre jogosultak (név, lakhely)"), pickupRow, card));

    // textChanged also fires when the program sets a text. While fillFields runs, populating_
    // keeps those signals from counting as edits; the copy buttons and the street picker set texts
    // outside it and do count.
    for (QLineEdit* e : edits_)
        if (e) connect(e, &QLineEdit::textChanged, this, &EnrollmentApplicationScreen::onTextChanged);
    connect(pickup_, &QPlainTextEdit::textChanged, this, &EnrollmentApplicationScreen::onTextChanged);
    // The formatter runs on what the user types only, so a refill shows a stored number as it is.
    connect(edit(F::Taj), &QLineEdit::textEdited, this, &EnrollmentApplicationScreen::onTajEdited);
    // The check follows every change of the text, refills included.
    connect(edit(F::Taj), &QLineEdit::textChanged, this, [this] { refreshTaj(); });
    // Dropdowns write on a choice of the user only: an unknown stored value survives refills.
    connect(gender_, &QComboBox::activated, this, [this](int index) {
        // Picking the dash stores no gender at all, not the dash and not an empty text. For
        // instance index 2 stores "lány".
        values_.gender = index == 1   ? std::optional<QString>(QStringLiteral("fiú"))
                         : index == 2 ? std::optional<QString>(QStringLiteral("lány"))
                                      : std::nullopt;
        markDirty();
    });
    // Ties a date field to one optional text of the form values, so the two dates of this card
    // share one handler. Unlike the line edits, dates are written to values_ at once, and
    // formValues takes them from there. The value is also set back on the field so that both hold
    // the same.
    const auto dateChanged = [this](HuDateField* field, std::optional<QString> F::*member) {
        connect(field, &HuDateField::changed, this, [this, field, member](const std::optional<QString>& v) {
            values_.*member = v;
            field->setValue(v);
            markDirty();
        });
    };
    dateChanged(birthDate_, &F::birthDate);
    dateChanged(registeredDate_, &F::registeredDate);
    return card;
}

// Builds the planned start date and the three ranked nursery choices. The lists are filled by
// refreshNurseries once the nurseries have been read; here they are still empty.
QWidget* EnrollmentApplicationScreen::buildAdmissionTab(QWidget* parent) {
    // No scroll area of its own: the page scrolls as one.
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("admissionTab"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    plannedStart_ = new HuDateField(QString(), std::nullopt, {}, page);
    plannedStart_->setObjectName(QStringLiteral("plannedStartField"));
    QWidget* start = labeled(QStringLiteral("Bölcsődei felvétel tervezett kezdő időpontja"), plannedStart_, page);
    start->setFixedWidth(280);
    layout->addWidget(start);
    connect(plannedStart_, &HuDateField::changed, this, [this](const std::optional<QString>& v) {
        values_.plannedStartDate = v;
        plannedStart_->setValue(v);
        markDirty();
    });
    for (int i = 0; i < 3; ++i) {
        auto* combo = new QComboBox(page);
        combo->setObjectName(QStringLiteral("choice%1Field").arg(i + 1));
        QWidget* box = labeled(QStringLiteral("%1. választott bölcsőde").arg(i + 1), combo, page);
        box->setFixedWidth(560);
        layout->addWidget(box);
        choices_[std::size_t(i)] = combo;
        // Translates a list position to a nursery id, one lower because of the leading entry for
        // no choice: index 2 means choiceIds_[1]. Index 0 or less, or one past the known ids,
        // stores no choice, which also keeps the subscript in range.
        connect(combo, &QComboBox::activated, this, [this, i](int index) {
            values_.choices[std::size_t(i)] = index <= 0 || index > int(choiceIds_.size())
                                                  ? std::nullopt
                                                  : std::optional<QString>(choiceIds_[std::size_t(index - 1)]);
            markDirty();
        });
    }
    layout->addStretch(1);
    return page;
}

// Builds the frame for the tick boxes and places the two free-text fields below it. It must run
// after buildDataCard, which made those fields. The boxes themselves depend on data and come from
// refreshReasons.
QWidget* EnrollmentApplicationScreen::buildReasonsTab(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("reasonsTab"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);
    // Every reason is listed at its full height; the page scrolls as one.
    auto* list = new QWidget(page);
    list->setObjectName(QStringLiteral("reasonList"));
    reasonsLayout_ = new QVBoxLayout(list);
    reasonsLayout_->setContentsMargins(0, 0, 0, 0);
    reasonsLayout_->setSpacing(2);
    // This stretch stays the last item. refreshReasons inserts each box just before it, which
    // keeps the boxes in order and packed at the top.
    reasonsLayout_->addStretch(1);
    layout->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // labeled takes the two inputs out of the data card and into this page. Their signals stay
    // connected, so typing here marks the form like typing in the card.
    row->addWidget(labeled(QStringLiteral("Egyéb ok"), edits_[F::OtherEnrollmentReason], page), 1);
    row->addWidget(labeled(QStringLiteral("Bölcsődei ellátást nem akadályozó, de figyelmet igénylő betegség"),
                           edits_[F::ChronicIllness], page),
                   2);
    layout->addLayout(row);
    return page;
}

// --- state ----------------------------------------------------------------------------------------

void EnrollmentApplicationScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on each show of the page, but startWatching returns at once after the first.
    startWatching();
}

// Connects the page to the shared data and shows what is there. Until it has run, refreshNurseries
// and refreshReasons work with empty lists.
void EnrollmentApplicationScreen::startWatching() {
    // The connections below use lambdas, which Qt cannot recognise as duplicates. Without this
    // test each new show would add another set and one change would rebuild the page several
    // times.
    if (watching_) return;
    // The shared reads start when the page is first shown, not when the shell builds its pages.
    watching_ = true;
    connect(&state_.selectedChildAggregate(), &AsyncResourceBase::changed, this, [this] { rebuild(); });
    connect(&state_, &AppState::selectedChildIdChanged, this, [this] { rebuild(); });
    connect(&state_.nurseries(), &AsyncResourceBase::changed, this, [this] { refreshNurseries(); });
    connect(&state_.enrollmentReasons(), &AsyncResourceBase::changed, this, [this] { refreshReasons(); });
    (void)state_.appSettings().hasValue();
    // The signals report later changes only, so whatever has already been read is shown by hand
    // once. watching_ is set by now, so the two list refreshes may use their resources.
    refreshHeader();
    applyPermissions();
    refreshNurseries();
    refreshReasons();
    rebuild();
}

// Picks the page for the state of the selected child's resource. The order of the tests carries
// the meaning: another child still loading comes first, then a failed read, then a reload of the
// child already shown, then no child at all, and only then the form. Early returns leave the later
// steps undone, so the form is touched only when settled data is there.
void EnrollmentApplicationScreen::rebuild() {
    auto& resource = state_.selectedChildAggregate();
    // Another child is chosen: nothing of the one shown may be read or acted on until its data lands.
    const std::optional<QString> shown = aggregate_ ? std::optional<QString>(aggregate_->child.id) : std::nullopt;
    // If child A is shown and B is selected and loading, the ids differ and the loading page hides
    // A. If A itself is read again the ids match and the form stays. Before the first load shown
    // is empty, which differs from a selected id as well.
    if (resource.isLoading() && shown != state_.selectedChildId()) {
        readFailure_->hide();
        body_->setCurrentIndex(LoadingPage);
        return;
    }
    if (resource.hasError()) {
        const QString failure = QStringLiteral("Hiba: ") + resource.errorMessage();
        // Unsaved edits of the child shown stay on screen, with "Mentés", above the failure.
        if (dirty_ && shown == state_.selectedChildId() && body_->currentIndex() == ContentPage) {
            readFailure_->setText(failure);
            readFailure_->show();
            return;
        }
        // The strip belongs to the form. When the error takes the whole page, it would say the
        // same thing twice.
        readFailure_->hide();
        error_->setText(failure);
        body_->setCurrentIndex(ErrorPage);
        return;
    }
    // While re-reading, the page keeps showing what it has.
    if (resource.isLoading()) {
        // A reload keeps the current page as long as the resource still has its previous value;
        // without one there is nothing to keep on screen.
        if (!resource.hasValue()) body_->setCurrentIndex(LoadingPage);
        return;
    }
    readFailure_->hide();
    // There are two optionals here. The outer one says whether anything was read, and past the
    // tests above it is taken as filled. The inner one is empty when there is no child to show.
    const std::optional<ChildAggregate>& aggregate = *resource.value();
    if (!aggregate) {
        // Saving, printing and the guardian actions test aggregate_ first, so emptying it makes
        // them end at once while no child is shown.
        aggregate_.reset();
        body_->setCurrentIndex(EmptyPage);
        return;
    }
    // populateFrom comes first because it sets aggregate_, values_ and dirty_, from which the
    // three refreshes take the title, the rows and the counts.
    populateFrom(*aggregate, state_.dataRefreshTick().value());
    refreshHeader();
    refreshGuardians();
    refreshTabTitles();
    body_->setCurrentIndex(ContentPage);
}

// Takes over a newly read aggregate and refills the form when that loses nothing. aggregate_ is
// replaced on each call, also when the fields are left alone, so guardians changed meanwhile
// appear beside unsaved edits.
void EnrollmentApplicationScreen::populateFrom(const ChildAggregate& aggregate, int tick) {
    aggregate_ = aggregate;
    // For the same child a clean form is refilled only when the tick moved on, say from 4 to 5,
    // and a dirty one is left as it is. In the dirty case the return also skips rebase: session_
    // keeps the stamp of the version the fields were filled from, so a later save is compared with
    // that version and a change by someone else is noticed as a conflict.
    if (loadedChildId_ == aggregate.child.id && (loadedTick_ == tick || dirty_)) return;
    // Only another child refills a dirty form; its registration went with the edits.
    const bool dropsEdits = dirty_;
    loadedChildId_ = aggregate.child.id;
    loadedTick_ = tick;
    // From now on saveOnce expects the stored row to carry this stamp, because the fields are
    // about to show exactly that version.
    session_->rebase(aggregate.child.updatedAt);
    banner_->setChildId(aggregate.child.id);
    // Setting the widgets fires the same signals as typing. While the flag is up, onTextChanged
    // and markDirty ignore them. It is lowered on an exception too, since otherwise no later edit
    // would mark the form.
    populating_ = true;
    try {
        fillFields(ApplicationFormValues::from(aggregate));
    } catch (...) {
        populating_ = false;
        throw;
    }
    dirty_ = false;
    populating_ = false;
    // The registration still belongs to the edits of the previous child, which are gone from the
    // fields. A form that was clean had registered nothing, so it leaves the holder alone.
    if (dropsEdits) state_.unsavedChanges().clear();
}

// Writes a complete set of values into the widgets. populateFrom calls it with populating_ set; a
// call without that would mark the form as edited.
void EnrollmentApplicationScreen::fillFields(const ApplicationFormValues& values) {
    // Must come first: refreshGender, refreshNurseries and refreshReasons below take their choices
    // from values_, not from the argument.
    values_ = values;
    for (int t = 0; t < F::TextCount; ++t) {
        if (t == F::AuthorizedPickup) continue;
        QLineEdit* e = edits_[std::size_t(t)];
        e->setText(values.texts[std::size_t(t)]);
        // setText leaves the cursor at the end, and a long text would then show its tail. Moving
        // it to the front shows the beginning.
        e->setCursorPosition(0);
    }
    pickup_->setPlainText(values.texts[F::AuthorizedPickup]);
    birthDate_->setValue(values.birthDate);
    registeredDate_->setValue(values.registeredDate);
    plannedStart_->setValue(values.plannedStartDate);
    refreshGender();
    refreshNurseries();
    refreshReasons();
    refreshTaj();
}

// Typing is not written to values_, so its texts are those of the last fill and are replaced here
// by what the inputs hold. Gender, dates, choices and reasons are kept current in values_ by their
// own handlers. Read the form through this method rather than from values_.
ApplicationFormValues EnrollmentApplicationScreen::formValues() const {
    ApplicationFormValues v = values_;
    for (int t = 0; t < F::TextCount; ++t)
        v.texts[std::size_t(t)] = t == F::AuthorizedPickup ? pickup_->toPlainText() : edits_[std::size_t(t)]->text();
    return v;
}

void EnrollmentApplicationScreen::onTextChanged() {
    if (!populating_) markDirty();
}

// Puts the typed number into its grouped form and keeps the cursor where the user expects it.
// setText emits textChanged but not textEdited, so the formatter does not call itself again.
void EnrollmentApplicationScreen::onTajEdited(const QString& text) {
    QLineEdit* taj = edits_[F::Taj];
    const TajEditValue next = TajInputFormatter::formatEditUpdate({}, {text, taj->cursorPosition()});
    if (next.text != text) taj->setText(next.text);
    // Set after the text, because setText moves the cursor to the end; an insertion in the middle
    // of the number would otherwise throw the user out of place.
    taj->setCursorPosition(next.cursorPosition);
}

// The one way an edit becomes unsaved work. It does nothing during a refill, without a child or
// for a viewer. The header is refreshed on the first edit only, but the registration is renewed
// with each.
void EnrollmentApplicationScreen::markDirty() {
    if (populating_ || !aggregate_ || !state_.canEdit()) return;
    if (!dirty_) {
        dirty_ = true;
        refreshHeader();
    }
    const QPointer<EnrollmentApplicationScreen> self(this);
    // The shell may call these after the page is gone; then they do nothing.
    state_.unsavedChanges().markDirty(
        kFormLabel, [self] { return saveFromShell(self); },
        [self] {
            // Discards the edits. resetLoaded is needed because the child and the tick are usually
            // the same as before, and populateFrom would then return early and leave the edited
            // texts in place. dirty_ goes down first, so that rebuild does not treat the form as
            // one to be kept.
            if (!self) return;
            self->dirty_ = false;
            self->resetLoaded();
            self->refreshHeader();
            self->rebuild();
        });
}

// Ends the unsaved state after a save, a reload or a deletion. The registration is withdrawn even
// if dirty_ was already down, so the two cannot drift apart.
void EnrollmentApplicationScreen::clearDirty() {
    if (dirty_) {
        dirty_ = false;
        refreshHeader();
    }
    state_.unsavedChanges().clear();
}

// Forgets which version fills the form. With no id stored, the next populateFrom cannot take its
// early return and refills the fields, whatever the tick or the dirty mark says.
void EnrollmentApplicationScreen::resetLoaded() {
    loadedChildId_.reset();
    loadedTick_ = -1;
}

// Saves on behalf of the shell and ends once the save has. The page comes in as a QPointer
// argument, which is copied into the coroutine, because the page may have been destroyed before
// the call or may go during it.
QCoro::Task<void> EnrollmentApplicationScreen::saveFromShell(QPointer<EnrollmentApplicationScreen> self) {
    if (!self) co_return;
    // Calling saveAll here would return at once, as it gets no turn while another save runs, and
    // the shell would look at the holder too early.
    if (self->session_->isSaving()) {
        // A save is on its way already: the shell looks at the holder once it ends.
        co_await self->session_->waitIdle();
        co_return;
    }
    if (self->aggregate_) co_await self->saveAll();
}

// --- showing --------------------------------------------------------------------------------------

void EnrollmentApplicationScreen::refreshHeader() {
    // Brings titles, chips and buttons in line with the rights, the child and the dirty mark. It
    // can be called at any time: without a child the titles simply stay as they were.
    const bool edit = state_.canEdit();
    const bool print = state_.canPrintContracts();
    if (aggregate_) {
        const db::ChildrenData& child = aggregate_->child;
        title_->setText(QStringLiteral("Felvételi kérelem  •  Ny.sz. #") +
                        (child.legacyId ? QString::number(*child.legacyId) : QStringLiteral("-")));
        subtitle_->setText(child.fullName);
    }
    readOnlyChip_->setVisible(!edit);
    printButton_->setVisible(print);
    appendixButton_->setVisible(print);
    // For an editor the hidden chip keeps its space, so the header does not jump at the first
    // edit. A viewer can never see the chip and gets no gap for it.
    QSizePolicy keep = unsavedChip_->sizePolicy();
    keep.setRetainSizeWhenHidden(edit);
    unsavedChip_->setSizePolicy(keep);
    unsavedChip_->setVisible(edit && dirty_);
    saveButton_->setVisible(edit);
    saveButton_->setText(dirty_ ? QStringLiteral("Mentés *") : QStringLiteral("Mentés"));
    // A new style sheet makes Qt restyle the button, so it is set only when the dirty mark differs
    // from the one last styled. The right to delete can change without that, which is why both
    // ways out set that button.
    if (styledDirty_ == int(dirty_)) {
        deleteButton_->setVisible(state_.canDelete());
        return;
    }
    styledDirty_ = int(dirty_);
    const ColorScheme& c = AppTheme::light().colors();
    // In a style sheet a class in a namespace is written with two dashes, so this selector means
    // nidora::Button. The empty sheet returns the button to its normal look.
    saveButton_->setStyleSheet(dirty_ ? QStringLiteral("nidora--Button { background: %1; color: %2; }")
                                            .arg(cssColor(c.warningState.content), cssColor(c.onWarning))
                                      : QString());
    deleteButton_->setVisible(state_.canDelete());
}

// Shows the result of the number check in two places, a line under the input and an icon inside
// it. It is a display only and blocks nothing; saveOnce runs the same check again before it
// writes.
void EnrollmentApplicationScreen::refreshTaj() {
    const QString text = edits_[F::Taj]->text();
    const std::optional<QString> message = TajValidator::validate(text);
    const ColorScheme& c = AppTheme::light().colors();
    tajError_->setText(message.value_or(QString()));
    tajError_->setVisible(message.has_value());
    // Three cases: a filled and valid number gets the tick, a complaint gets the error icon with
    // the complaint as its tip, and a text with neither gets no icon.
    if (TajValidator::isValidNonEmpty(text)) {
        tajIcon_->setIcon(Icons::icon(QStringLiteral("check_circle"), c.success));
        tajIcon_->setToolTip(QStringLiteral("Érvényes magyar TAJ-szám (CDV OK)"));
        tajIcon_->setVisible(true);
    } else if (message) {
        tajIcon_->setIcon(Icons::icon(QStringLiteral("error"), c.error));
        tajIcon_->setToolTip(*message);
        tajIcon_->setVisible(true);
    } else {
        tajIcon_->setToolTip(QString());
        tajIcon_->setVisible(false);
    }
}

void EnrollmentApplicationScreen::refreshGender() {
    const QString g = values_.gender.value_or(QString());
    // An unknown stored text shows as the dash but stays in values_, so saving other fields hands
    // it on unchanged. Setting the index does not emit activated, so nothing is written back.
    gender_->setCurrentIndex(g == QStringLiteral("fiú") ? 1 : g == QStringLiteral("lány") ? 2 : 0);
}

// Fills the three choice lists and selects the chosen nurseries. It runs when the nurseries arrive
// and again on each refill, in either order, because it takes both the list and the choices
// afresh.
void EnrollmentApplicationScreen::refreshNurseries() {
    const std::vector<db::Nursery> nurseries =
        watching_ ? state_.nurseries().value().value_or(std::vector<db::Nursery>()) : std::vector<db::Nursery>();
    // choiceIds_ and labels grow together, with the entry for no choice in front of the labels
    // alone. The activated handlers rely on that shift by one.
    choiceIds_.clear();
    QStringList labels{kNoNursery};
    for (const db::Nursery& n : nurseries) {
        choiceIds_.push_back(n.id);
        labels << n.name + QStringLiteral(" (") + n.address + QLatin1Char(')');
    }
    const std::vector<QString> shown(labels.begin(), labels.end());
    // Unchanged labels leave the items alone, and then only the selection is set. On the first
    // call nurseryLabels_ is empty while the new list has at least the entry for no choice, so the
    // items do get filled.
    const bool sameItems = shown == nurseryLabels_;
    nurseryLabels_ = shown;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        QComboBox* combo = choices_[i];
        const QSignalBlocker block(combo);
        if (!sameItems) {
            combo->clear();
            combo->addItems(labels);
        }
        // A chosen id that is not in the list, for example because the nurseries have not arrived
        // yet, shows as no choice. values_ still holds it, so the next call finds it once the list
        // has it, and a save does not lose it.
        int index = 0;
        if (const auto& id = values_.choices[i])
            for (std::size_t k = 0; k < choiceIds_.size(); ++k)
                if (choiceIds_[k] == *id) index = int(k) + 1;
        combo->setCurrentIndex(index);
    }
}

// Keeps one tick box per reason and sets the ticks from values_. New boxes are made only when the
// ids or their order changed; otherwise the existing ones stay and keep their focus.
void EnrollmentApplicationScreen::refreshReasons() {
    const std::vector<db::EnrollmentReason> reasons =
        watching_ ? state_.enrollmentReasons().value().value_or(std::vector<db::EnrollmentReason>())
                  : std::vector<db::EnrollmentReason>();
    const bool sameList = [&] {
        if (reasons.size() != reasonBoxIds_.size()) return false;
        for (std::size_t i = 0; i < reasons.size(); ++i)
            if (reasons[i].id != reasonBoxIds_[i]) return false;
        return true;
    }();
    if (!sameList) {
        // deleteLater removes a box only when control is back in the event loop. Hiding it now
        // prevents old and new boxes from showing together until then.
        for (QCheckBox* box : reasonBoxes_) {
            box->hide();
            box->deleteLater();
        }
        reasonBoxes_.clear();
        reasonBoxIds_.clear();
        QWidget* list = reasonsLayout_->parentWidget();
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            const db::EnrollmentReason& r = reasons[i];
            // A reason without a number of its own is numbered by its place, counted from 1: the
            // third in the list becomes 3.
            const qint64 number = r.legacyId ? *r.legacyId : qint64(i + 1);
            auto* box = new QCheckBox(plainButtonText(QString::number(number) + QStringLiteral(". ") + r.title), list);
            box->setObjectName(QStringLiteral("reason_") + r.id);
            QFont f = box->font();
            f.setPixelSize(13);
            box->setFont(f);
            // A copy, because r refers into the local list of reasons, which is gone when the box
            // is clicked.
            const QString id = r.id;
            // clicked comes from the user alone, while the setChecked calls further down would
            // also emit toggled. The contains test keeps an id from getting into the list twice,
            // which would spoil the count in the tab title.
            connect(box, &QCheckBox::clicked, this, [this, id](bool checked) {
                if (checked && !values_.reasonIds.contains(id)) values_.reasonIds << id;
                if (!checked) values_.reasonIds.removeAll(id);
                refreshTabTitles();
                markDirty();
            });
            // The last item is the stretch, so count - 1 is the place right before it.
            reasonsLayout_->insertWidget(reasonsLayout_->count() - 1, box);
            reasonBoxes_.push_back(box);
            reasonBoxIds_.push_back(r.id);
        }
        // New boxes join the end of the focus chain, after the two text fields drawn below them.
        // This puts them back in the order seen on the page.
        orderTabsVisually(tabs_);
    } else {
        // Same list: only the titles may differ.
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            const qint64 number = reasons[i].legacyId ? *reasons[i].legacyId : qint64(i + 1);
            reasonBoxes_[i]->setText(
                plainButtonText(QString::number(number) + QStringLiteral(". ") + reasons[i].title));
        }
    }
    // Runs for old and new boxes alike. applyPermissions may have run before these boxes existed,
    // so the right to edit is applied here as well. Ticked ids that no box stands for stay in
    // values_.
    for (std::size_t i = 0; i < reasonBoxes_.size(); ++i) {
        reasonBoxes_[i]->setChecked(values_.reasonIds.contains(reasonBoxIds_[i]));
        reasonBoxes_[i]->setEnabled(state_.canEdit());
    }
}

void EnrollmentApplicationScreen::refreshTabTitles() {
    // The guardians are counted in the stored aggregate, since they are saved from their own
    // dialog. The reasons are counted in values_ and so include ticks that are not saved yet.
    const int guardians = aggregate_ ? int(aggregate_->guardians.size()) : 0;
    tabs_->setTabText(GuardiansTab, QStringLiteral("Törvényes képviselők (%1)").arg(guardians));
    tabs_->setTabText(ReasonsTab, QStringLiteral("Körülmények / Indokok (%1)").arg(values_.reasonIds.size()));
}

// Makes one empty row and puts it in the list; refreshGuardians fills it, shows it or hides it.
// The caller must append the result to guardianRows_ straight away, because the buttons remember
// the place it will take there. The placeholder and the closing stretch must already be in the
// layout.
EnrollmentApplicationScreen::GuardianRow EnrollmentApplicationScreen::makeGuardianRow() {
    const ColorScheme& c = AppTheme::light().colors();
    GuardianRow r;
    r.divider = divider(guardianList_);
    r.row = new QWidget(guardianList_);
    r.row->setObjectName(QStringLiteral("guardianRow"));
    // As tall as its texts: the list scrolls rather than squeezing the rows.
    r.row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(r.row);
    layout->setContentsMargins(4, 8, 4, 8);
    layout->setSpacing(12);
    r.badge = new QLabel(r.row);
    r.badge->setTextFormat(Qt::PlainText);
    r.badge->setAlignment(Qt::AlignCenter);
    // A square of 36 with corners of radius 18 comes out as a circle.
    r.badge->setFixedSize(36, 36);
    r.badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 18px; font-weight: 700; }")
            .arg(cssColor(c.primaryContainer), cssColor(c.onPrimaryContainer)));
    layout->addWidget(r.badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    r.title = plainLabel(QString(), r.row, 14, QFont::DemiBold, c.onSurface);
    r.title->setObjectName(QStringLiteral("guardianTitle"));
    texts->addWidget(r.title);
    r.subtitle = plainLabel(QString(), r.row, 13, QFont::Normal, c.onSurfaceVariant);
    r.subtitle->setObjectName(QStringLiteral("guardianSubtitle"));
    r.subtitle->setWordWrap(true);
    texts->addWidget(r.subtitle);
    layout->addLayout(texts, 1);
    r.acts = stateChip(QStringLiteral("actsChip"), QStringLiteral("how_to_reg"),
                       QStringLiteral("Megállapodásnál eljár"), c.successState, r.row);
    layout->addWidget(r.acts);
    r.edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Szerkesztés"), r.row);
    r.edit->setObjectName(QStringLiteral("editGuardianButton"));
    layout->addWidget(r.edit);
    r.remove = new IconButton(QStringLiteral("delete"), QStringLiteral("Törlés"), r.row, 20, c.error);
    r.remove->setObjectName(QStringLiteral("deleteGuardianButton"));
    layout->addWidget(r.remove);
    // The index the row will have once appended. The handlers keep it and not a pointer to the
    // row, because the vector may move its elements as it grows. Rows are reused and not removed,
    // so the index stays right.
    const std::size_t index = guardianRows_.size();
    // The buttons act on the guardian the row shows when they are pressed.
    connect(r.edit, &QToolButton::clicked, this, [this, index] {
        if (index >= guardianRows_.size()) return;
        // The row's id is looked up in the current aggregate, so the dialog opens with the latest
        // data. A hidden row has an empty id and finds no guardian.
        if (auto g = shownGuardian(guardianRows_[index].guardianId)) start(openGuardianDialog(*g));
    });
    connect(r.remove, &QToolButton::clicked, this, [this, index] {
        if (index >= guardianRows_.size()) return;
        if (auto g = shownGuardian(guardianRows_[index].guardianId)) start(deleteGuardian(*g));
    });
    // Before the closing stretch.
    guardianLayout_->insertWidget(guardianLayout_->count() - 1, r.divider);
    guardianLayout_->insertWidget(guardianLayout_->count() - 1, r.row);
    return r;
}

// Returns a copy, which the dialog or the deletion can keep while the aggregate is replaced. Empty
// if the guardian is no longer in it.
std::optional<db::LegalGuardian> EnrollmentApplicationScreen::shownGuardian(const QString& id) const {
    if (aggregate_)
        for (const db::LegalGuardian& g : aggregate_->guardians)
            if (g.id == id) return g;
    return std::nullopt;
}

// Shows the guardians of the current aggregate by refilling existing rows. Rows are added when
// there are too few and hidden when there are too many, so going from a child with three guardians
// to one with one leaves two hidden rows ready for later.
void EnrollmentApplicationScreen::refreshGuardians() {
    newGuardian_->setVisible(state_.canEdit());
    // Done on the first call, before any row is made: makeGuardianRow counts on the stretch being
    // the last item.
    if (!noGuardians_) {
        noGuardians_ = plainLabel(QStringLiteral("Nincs rögzített törvényes képviselő."), guardianList_, 14,
                                  QFont::Normal, AppTheme::light().mutedText());
        noGuardians_->setObjectName(QStringLiteral("noGuardiansText"));
        noGuardians_->setAlignment(Qt::AlignCenter);
        noGuardians_->setContentsMargins(16, 32, 16, 32);
        guardianLayout_->addWidget(noGuardians_);
        guardianLayout_->addStretch(1);
    }
    // An empty list to refer to when no child is loaded. It lives until the end of the function,
    // so the reference below is good in both cases and no guardian is copied.
    const std::vector<db::LegalGuardian> none;
    const std::vector<db::LegalGuardian>& guardians = aggregate_ ? aggregate_->guardians : none;
    // Stays hidden without a child, as nothing is known about guardians then.
    noGuardians_->setVisible(aggregate_ && guardians.empty());
    if (guardianRows_.size() < guardians.size()) {
        while (guardianRows_.size() < guardians.size()) guardianRows_.push_back(makeGuardianRow());
        // The buttons of new rows were created after the rest of the tabs and would otherwise come
        // last with the Tab key.
        orderTabsVisually(tabs_);
    }
    for (std::size_t i = 0; i < guardianRows_.size(); ++i) {
        GuardianRow& r = guardianRows_[i];
        const bool shown = i < guardians.size();
        // A divider stands above its row, so the first row goes without.
        r.divider->setVisible(shown && i > 0);
        r.row->setVisible(shown);
        if (!shown) {
            // Takes the guardian out of the hidden row, so that its buttons no longer lead to one.
            r.guardianId.clear();
            continue;
        }
        const db::LegalGuardian& g = guardians[i];
        r.guardianId = g.id;
        const QString name = g.fullName.trimmed();
        r.badge->setText(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper());
        // A guardian whose relationship is not recorded is called "képviselő".
        r.title->setText(g.fullName + QStringLiteral(" (") + g.relationship.value_or(QStringLiteral("képviselő")) +
                         QLatin1Char(')'));
        r.subtitle->setText(guardianSubtitle(g));
        r.acts->setVisible(g.actsInAgreement);
        r.edit->setVisible(state_.canEdit());
        // Editing and deleting are separate rights, so a user may see one of the two buttons
        // without the other.
        r.remove->setVisible(state_.canDelete());
    }
}

void EnrollmentApplicationScreen::applyPermissions() {
    // A viewer reads the form: nothing takes typing, picking or ticking.
    const bool edit = state_.canEdit();
    // Read-only inputs still let a viewer select and copy the text. Combo and tick boxes have no
    // such mode and are disabled instead. The test skips the place of AuthorizedPickup, which has
    // no line edit.
    for (QLineEdit* e : edits_)
        if (e) e->setReadOnly(!edit);
    pickup_->setReadOnly(!edit);
    gender_->setEnabled(edit);
    birthDate_->setEnabled(edit);
    registeredDate_->setEnabled(edit);
    plannedStart_->setEnabled(edit);
    for (QComboBox* combo : choices_) combo->setEnabled(edit);
    for (QCheckBox* box : reasonBoxes_) box->setEnabled(edit);
    for (IconButton* b : fieldButtons_) b->setVisible(edit);
}

// Reads the inputs and not the stored child, so the address copy and the guardian dialog get what
// is on screen, saved or not.
QString EnrollmentApplicationScreen::composeChildAddress() const {
    return record::composeAddress(edits_[F::PostalCode]->text(), edits_[F::City]->text(), edits_[F::Street]->text(),
                                  edits_[F::HouseNumber]->text());
}

// Bridges signal handlers, which cannot wait, and the coroutines. Nobody sees the task's result,
// so the tasks themselves have to tell the user about a failure.
void EnrollmentApplicationScreen::start(QCoro::Task<void> task) {
    startDetached(std::move(task));
}

// Takes an exception_ptr so that it also works after the catch block has ended, which deleteChild
// and the saving methods need. It shows the message on this page, so callers test their QPointer
// first.
void EnrollmentApplicationScreen::tellFailure(const QString& prefix, const std::exception_ptr& error) {
    Snackbar::show(this, prefix + errorMessage(error), SnackbarKind::Error);
}

// --- saving ---------------------------------------------------------------------------------------

QCoro::Task<void> EnrollmentApplicationScreen::saveAll() {
    // Kept until the coroutine ends. A retry that overwrites therefore runs within the same turn,
    // and no other save can start while the conflict dialog is open.
    RecordSaveSession::Turn turn = session_->begin();
    if (!turn) co_return; // one save at a time
    const QPointer<EnrollmentApplicationScreen> self(this);
    bool force = false;
    // Goes round again only when the user chose to overwrite, the second time without an expected
    // stamp. In the other cases one round is enough.
    for (;;) {
        SaveOutcome outcome = SaveOutcome::Finished;
        try {
            outcome = co_await saveOnce(force);
        } catch (...) {
            // A failure of saveChild other than a conflict arrives here. outcome is still
            // Finished, so the loop ends, and the form keeps its edits and its dirty mark for
            // another try.
            if (self) self->tellFailure(QStringLiteral("Mentési hiba: "), std::current_exception());
        }
        if (!self || outcome != SaveOutcome::Overwrite) break;
        force = true;
    }
}

// Makes one attempt: check, write the child row, then the enrolment, the reasons and the audit
// entry. The child row goes first because it carries the conflict check, so a conflict stops the
// attempt before the other parts are written. The result tells saveAll whether to try again.
QCoro::Task<EnrollmentApplicationScreen::SaveOutcome> EnrollmentApplicationScreen::saveOnce(bool forceOverwrite) {
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    if (!user || !state_.canEdit() || !aggregate_) co_return SaveOutcome::Finished;
    // One snapshot serves the check and all the writes, so the parts stored belong together even
    // if the user goes on typing meanwhile.
    const ApplicationFormValues form = formValues();
    if (const std::optional<QString> message = TajValidator::validate(form.texts[F::Taj])) {
        // Told once, under the field, which takes the focus; the next change of the number shows
        // its plain check again.
        tajError_->setText(*message + QStringLiteral(" Javítsd a TAJ-számot (vagy hagyd üresen), majd mentsd újra!"));
        tajError_->show();
        QLineEdit* taj = edits_[F::Taj];
        // The field may be scrolled out of view when save is pressed, as the header does not
        // scroll with the form.
        formScroll_->ensureWidgetVisible(taj);
        taj->setFocus(Qt::OtherFocusReason);
        co_return SaveOutcome::Finished;
    }
    const QPointer<EnrollmentApplicationScreen> self(this);
    // A copy, because a refresh during one of the waits below can replace aggregate_ or empty it.
    const ChildAggregate stored = *aggregate_;
    if (record::savesNothing(stored, form)) {
        // Nothing to write, so no entry either: the form is as stored.
        clearDirty();
        Snackbar::show(this, QStringLiteral("Felvételi kérelem mentve."), SnackbarKind::Success);
        co_return SaveOutcome::Finished;
    }
    // A single stamp for the child row, the enrolment and the new base of session_. Asking the
    // clock again would give rebase a value the stored row does not have.
    const QString now = HuDateUtils::nowUtcIso();
    const db::ChildrenCompanion child = record::childRowToSave(stored.child, form, now, HuDateUtils::todayIso());
    // The stamp the stored row should still have. It normally comes from session_, which knows the
    // version the fields were filled from; aggregate_ may be newer if data was read again beside
    // unsaved edits. An overwrite passes none, so there is nothing to compare.
    const std::optional<QString> expected =
        forceOverwrite ? std::nullopt
                       : std::optional<QString>(session_->baseUpdatedAt().value_or(stored.child.updatedAt));
    // Held locally from here on, since state_ is a member and cannot be read once the page is
    // gone. The shared pointers keep both repositories alive through the waits.
    const std::shared_ptr<NidoraRepository> repo = state_.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state_.authRepository();
    AppState& state = state_;

    // C++ does not allow co_await inside a catch block. The exception is copied out, and the
    // dialog is awaited after the block has ended.
    std::optional<OptimisticConflictException> conflict;
    try {
        co_await repo->saveChild(child, expected);
    } catch (const OptimisticConflictException& e) {
        conflict = e;
    }
    if (conflict) {
        if (!self) co_return SaveOutcome::Finished;
        const ConflictResolution answer = co_await showOptimisticConflictDialog(this, *conflict);
        if (!self) co_return SaveOutcome::Finished;
        switch (answer) {
        case ConflictResolution::ReloadLatest:
            // The order matters: the form has to be clean and its version forgotten before the
            // tick moves, so that the new data replaces the edits and is not held back by them.
            clearDirty();
            resetLoaded();
            state.dataRefreshTick().bump();
            co_return SaveOutcome::Finished;
        case ConflictResolution::Overwrite:
            // Back in saveAll this leads to a second attempt with force set.
            co_return SaveOutcome::Overwrite;
        case ConflictResolution::Cancel:
            // The edits, the dirty mark and the base stay, so the next save is compared with the
            // same version again.
            break;
        }
        co_return SaveOutcome::Finished;
    }
    // From here the child is stored: whatever fails next, the lists and this form must see it.
    if (self) self->session_->rebase(now);
    std::exception_ptr failure;
    // Failures from here on are collected and not thrown, because the refresh further down has to
    // happen in either case.
    try {
        const db::EnrollmentsCompanion enrollment =
            record::enrollmentToSave(stored.child.id, stored.enrollment, form, now, newId());
        co_await repo->saveEnrollment(enrollment);
        co_await repo->setChildReasons(stored.child.id, form.reasonIds);
        // The entry names the child as just saved. If the name was left blank, the stored one is
        // used, so the entry is not nameless.
        const QString name = form.texts[F::FullName].trimmed();
        const QString label = record::childLabel(name.isEmpty() ? stored.child.fullName : name, stored.child.legacyId);
        co_await auth->logAudit(QString(AuditAction::Update), QStringLiteral("child"), label,
                                QStringLiteral("Felvételi kérelem adatai módosítva és mentve"), user, stored.child.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The form keeps its edits and stays dirty; its base is the row just written.
        state.dataRefreshTick().bump();
        if (self) self->tellFailure(QStringLiteral("Mentési hiba: "), failure);
        co_return SaveOutcome::Finished;
    }
    // The holder of unsaved changes belongs to state and outlives the page, so the registration is
    // withdrawn there even when the page has gone. It has to happen before the bump, since
    // populateFrom does not refill a dirty form.
    if (self)
        self->clearDirty();
    else
        state.unsavedChanges().clear();
    state.dataRefreshTick().bump();
    if (self) Snackbar::show(self, QStringLiteral("Felvételi kérelem mentve."), SnackbarKind::Success);
    co_return SaveOutcome::Finished;
}

// --- delete and print -----------------------------------------------------------------------------

QCoro::Task<void> EnrollmentApplicationScreen::deleteChild() {
    const std::optional<AuthenticatedUser> user = state_.currentUser();
    if (!user || !state_.canDelete() || !aggregate_) co_return;
    // A copy, so that the question, the deletion and the audit entry are about the same child even
    // if another one is loaded while the dialog is open.
    const db::ChildrenData child = aggregate_->child;
    const QPointer<EnrollmentApplicationScreen> self(this);
    AppState& state = state_;

    const AlertDialog alert = makeAlert(this, QStringLiteral("deleteChildDialog"), QStringLiteral("Gyermek törlése"));
    alert.addText(QStringLiteral("Biztosan törlöd \"") + child.fullName +
                      QStringLiteral("\" felvételi kérelmét? (A rekord lomtárba kerül.)"),
                  QStringLiteral("deleteChildText"));
    alert.addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text, QDialog::Rejected);
    Button* confirm = alert.addButton(QStringLiteral("confirmButton"), QStringLiteral("Törlés"),
                                      Button::Variant::Filled, QDialog::Accepted);
    // Marks the confirming button as one that removes something. The other button closes with
    // Rejected, which ends the method below without a change.
    confirm->setDestructive(true);
    alert.fit(440);
    const int answer = co_await awaitDialog(alert.dialog);
    // The page may have been closed together with the dialog. Then, as with a refusal, nothing is
    // deleted.
    if (!self || answer != QDialog::Accepted) co_return;

    clearDirty();
    const std::shared_ptr<NidoraRepository> repo = state.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state.authRepository();
    try {
        // If this fails the child still exists, so the method ends: no entry is written and the
        // page stays on the child.
        co_await repo->softDeleteChild(child.id);
    } catch (...) {
        if (self) self->tellFailure(QStringLiteral("Törlési hiba: "), std::current_exception());
        co_return;
    }
    // The deletion is done by now. A failed entry must not look like a failed deletion, so it is
    // remembered and told at the end.
    std::exception_ptr failure;
    try {
        co_await auth->logAudit(QString(AuditAction::Delete), QStringLiteral("child"),
                                record::childLabel(child.fullName, child.legacyId),
                                QStringLiteral("Gyermek felvételi kérelme törölve (soft-delete)"), user, child.id);
    } catch (...) {
        failure = std::current_exception();
    }
    // The child is gone whatever the entry did: leave the page.
    state.setSelectedChildId(std::nullopt);
    // These steps go through the local reference and work without the page. The selection is
    // emptied first, so the refresh is not for the deleted child.
    state.dataRefreshTick().bump();
    state.setSelectedNavIndex(1);
    if (failure && self) self->tellFailure(QStringLiteral("Törlési hiba: "), failure);
}

// Prints from stored data: it saves open edits, reads the child again, writes the audit entry and
// then opens the preview. The page is tested after each wait, because the preview needs it as its
// parent.
QCoro::Task<void> EnrollmentApplicationScreen::printApplication() {
    if (!state_.canPrintContracts() || !aggregate_) co_return;
    const QPointer<EnrollmentApplicationScreen> self(this);
    AppState& state = state_;
    // Noted before the waits, so the document is for the child on screen at the click even if the
    // selection changes in the meantime.
    const QString childId = aggregate_->child.id;
    // If a save is already running, a second saveAll would return at once and the read below could
    // come too early; waiting for the running one avoids that.
    if (state.canEdit() && dirty_) {
        if (session_->isSaving())
            co_await session_->waitIdle();
        else
            co_await saveAll();
        if (!self) co_return;
    }
    // Copies for the preview, which builds again for every print and save.
    const std::vector<db::EnrollmentReason> reasons =
        state.enrollmentReasons().value().value_or(std::vector<db::EnrollmentReason>());
    const std::vector<db::Nursery> nurseries = state.nurseries().value().value_or(std::vector<db::Nursery>());
    const SettingsMap settings = state.appSettings().value().value_or(SettingsMap());
    const std::optional<AuthenticatedUser> user = state.currentUser();
    const std::shared_ptr<NidoraRepository> repo = state.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state.authRepository();
    std::optional<ChildAggregate> fresh;
    try {
        fresh = co_await repo->getChildAggregate(childId);
        // Ends without a message when the page has gone or the child can no longer be found.
        if (!self || !fresh) co_return;
        // The entry is written before the preview opens. If it cannot be written, the method ends
        // in the catch block and nothing is shown.
        co_await auth->logAudit(QString(AuditAction::Print), QStringLiteral("child"),
                                record::childLabel(fresh->child.fullName, fresh->child.legacyId),
                                QStringLiteral("Felvételi kérelem PDF megnyitva"), user, fresh->child.id);
    } catch (...) {
        if (self) self->tellFailure(QStringLiteral("Nyomtatási hiba: "), std::current_exception());
        co_return;
    }
    if (!self) co_return;
    DocumentServices& documents = state.documentServices();
    const ChildAggregate aggregate = *fresh;
    // Can be called repeatedly while the preview is open. It owns copies of the data and refers
    // only to the services obtained from state, so it depends neither on the page nor on its
    // current child.
    DocumentServices::BuildOperation build = [&documents, aggregate, reasons, nurseries, settings]() {
        return documents.buildEnrollmentApplicationPdf(aggregate, reasons, nurseries, settings);
    };
    const QString fileName = record::applicationFileName(aggregate.child);
    const QString title = QStringLiteral("Felvételi kérelem – ") + aggregate.child.fullName;
    try {
        co_await documents.showPdfPreview(build, this, fileName, title);
    } catch (...) {
        if (self) self->tellFailure(QStringLiteral("Nyomtatási hiba: "), std::current_exception());
    }
}

// Works like printApplication but takes the aggregate the page already holds, without saving or
// reading first. Edits not saved yet are therefore not in the appendix.
QCoro::Task<void> EnrollmentApplicationScreen::printAppendix() {
    if (!state_.canPrintContracts() || !aggregate_) co_return;
    const QPointer<EnrollmentApplicationScreen> self(this);
    AppState& state = state_;
    const ChildAggregate aggregate = *aggregate_;
    const std::vector<db::EnrollmentReason> reasons =
        state.enrollmentReasons().value().value_or(std::vector<db::EnrollmentReason>());
    const std::vector<db::Nursery> nurseries = state.nurseries().value().value_or(std::vector<db::Nursery>());
    const SettingsMap settings = state.appSettings().value().value_or(SettingsMap());
    const std::shared_ptr<AuthRepository> auth = state.authRepository();
    try {
        // As with the application, the entry comes first, and without it there is no preview.
        co_await auth->logAudit(QString(AuditAction::Print), QStringLiteral("child"),
                                record::childLabel(aggregate.child.fullName, aggregate.child.legacyId),
                                QStringLiteral("Felvételi kérelem melléklet PDF megnyitva"), state.currentUser(),
                                aggregate.child.id);
    } catch (...) {
        if (self) self->tellFailure(QStringLiteral("Nyomtatási hiba: "), std::current_exception());
        co_return;
    }
    if (!self) co_return;
    DocumentServices& documents = state.documentServices();
    // The template is chosen by its key, and the data is captured by value so that the preview can
    // build the document again later.
    DocumentServices::BuildOperation build = [&documents, aggregate, nurseries, settings, reasons]() {
        return documents.buildTemplatedDocumentPdf(aggregate, nurseries, settings,
                                                   QStringLiteral("enrollment_appendix"), reasons);
    };
    try {
        co_await documents.showPdfPreview(build, this, QStringLiteral("felveteli_melleklet.pdf"),
                                          QStringLiteral("Felvételi kérelem melléklet"));
    } catch (...) {
        if (self) self->tellFailure(QStringLiteral("Nyomtatási hiba: "), std::current_exception());
    }
}

// --- street register ------------------------------------------------------------------------------

QCoro::Task<void> EnrollmentApplicationScreen::pickStreet() {
    // Checked here too, although the button is hidden from viewers: the rights could change
    // between showing the button and the click.
    if (!state_.canEdit()) co_return;
    const QPointer<EnrollmentApplicationScreen> self(this);
    const std::shared_ptr<NidoraRepository> repo = state_.nidoraRepository();
    const QString text = edits_[F::Street]->text();
    std::vector<db::Street> found;
    try {
        // The first search uses what is already typed and runs before the dialog opens, so the
        // dialog starts with up to 20 streets to pick from. A failure is told on the page and no
        // dialog appears.
        found = co_await repo->searchStreets(text, 20);
    } catch (...) {
        if (self) self->tellFailure(QStringLiteral("Hiba: "), std::current_exception());
        co_return;
    }
    if (!self) co_return;
    // Later searches in the dialog share the repository through the captured pointer and do not go
    // through the page.
    StreetPickerDialog::Search search = [repo](QString query) { return repo->searchStreets(query, 20); };
    // The qualified name is needed: inside the class, pickStreet alone would find this method and
    // not the function that shows the dialog.
    const std::optional<db::Street> street = co_await nidora::pickStreet(this, text, std::move(found), search);
    if (!self || !street) co_return;
    // Reached only with a street chosen. The three setText calls emit textChanged, so the choice
    // marks the form as edited and is stored with the next save.
    edits_[F::PostalCode]->setText(street->postalCode);
    edits_[F::City]->setText(street->city);
    edits_[F::Street]->setText(record::streetTitle(*street));
}

// --- guardians ------------------------------------------------------------------------------------

QCoro::Task<void> EnrollmentApplicationScreen::openGuardianDialog(std::optional<db::LegalGuardian> existing) {
    // Opens the form for a new guardian when existing is empty, otherwise for a change. Saving
    // happens in the action given to the dialog, apart from the child's own form: it needs no save
    // there and leaves that form's dirty mark alone.
    if (!state_.canEdit() || !aggregate_) co_return;
    const QPointer<EnrollmentApplicationScreen> self(this);
    // The guardian is attached to the child shown when the dialog opened, whatever is selected by
    // the time it is saved.
    const QString childId = aggregate_->child.id;
    auto* dialog = new GuardianDialog(
        existing ? GuardianFormValues::from(*existing) : GuardianFormValues::fresh(), existing.has_value(),
        [self] { return self ? self->composeChildAddress() : QString(); }, this);
    const QPointer<GuardianDialog> dialogPtr(dialog);
    AppState& state = state_;
    dialog->setSaveAction([self, dialogPtr, existing, childId, &state]() -> QCoro::Task<void> {
        // The dialog stays open with its input until this succeeds.
        if (!dialogPtr) co_return;
        // Read at the press of save and before the first wait, so later typing cannot mix into the
        // row or the entry.
        const GuardianFormValues values = dialogPtr->values();
        // Thrown and not shown here: the dialog reports what the action throws, as it does for a
        // failed save.
        if (values.fullName.trimmed().isEmpty()) throw AppError(QStringLiteral("A név megadása kötelező."));
        const std::optional<AuthenticatedUser> user = state.currentUser();
        const std::shared_ptr<NidoraRepository> repo = state.nidoraRepository();
        const std::shared_ptr<AuthRepository> auth = state.authRepository();
        const QString childName = self && self->aggregate_ ? self->aggregate_->child.fullName : QString();
        const QString now = HuDateUtils::nowUtcIso();
        const db::LegalGuardiansCompanion row = values.toRow(childId, existing, now, newId());
        // A failure is told by the dialog, which stays open.
        co_await repo->saveGuardian(row);
        // The guardian is stored at this point. Letting a failed entry out would keep the dialog
        // open as if nothing had been saved, and another press would save a new guardian again
        // under a fresh newId. It is told on the page instead.
        std::exception_ptr failure;
        try {
            const QString details = (existing ? QStringLiteral("Törvényes képviselő módosítva (")
                                              : QStringLiteral("Új törvényes képviselő felvéve (")) +
                                    childName + QLatin1Char(')');
            // A new guardian is logged without an id, a changed one with the id it already had.
            const std::optional<QString> entityId = existing ? std::optional<QString>(existing->id) : std::nullopt;
            const QString action = existing ? QString(AuditAction::Update) : QString(AuditAction::Create);
            const QString label = values.fullName.trimmed();
            co_await auth->logAudit(action, QStringLiteral("guardian"), label, details, user, entityId);
        } catch (...) {
            failure = std::current_exception();
        }
        // Done with or without the entry, since the guardian list has changed. The new list
        // appears even beside unsaved edits, because populateFrom replaces aggregate_ before it
        // decides about the fields.
        state.dataRefreshTick().bump();
        if (failure && self) self->tellFailure(QStringLiteral("Mentési hiba: "), failure);
    });
    // Keeps this coroutine waiting until the dialog closes; the saving itself is started from the
    // dialog.
    co_await awaitDialog(dialog);
}

// Takes the guardian by value, so the coroutine has its own copy and does not depend on the row or
// the aggregate it came from.
QCoro::Task<void> EnrollmentApplicationScreen::deleteGuardian(db::LegalGuardian guardian) {
    if (!state_.canDelete() || !aggregate_) co_return;
    const QPointer<EnrollmentApplicationScreen> self(this);
    AppState& state = state_;
    // Noted before the deletion, because the entry mentions the child and the page may have
    // another one, or be gone, by then.
    const QString childName = aggregate_->child.fullName;
    const std::optional<AuthenticatedUser> user = state.currentUser();
    const std::shared_ptr<NidoraRepository> repo = state.nidoraRepository();
    const std::shared_ptr<AuthRepository> auth = state.authRepository();
    try {
        // A failure here ends the method with nothing logged and the list unchanged.
        co_await repo->softDeleteGuardian(guardian.id);
    } catch (...) {
        if (self) self->tellFailure(QStringLiteral("Törlési hiba: "), std::current_exception());
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await auth->logAudit(QString(AuditAction::Delete), QStringLiteral("guardian"), guardian.fullName,
                                QStringLiteral("Törvényes képviselő törölve (") + childName + QLatin1Char(')'), user,
                                guardian.id);
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the message, and without testing the page: the guardian is deleted, so lists
    // elsewhere need the refresh too, even if writing the entry failed.
    state.dataRefreshTick().bump();
    if (failure && self) self->tellFailure(QStringLiteral("Törlési hiba: "), failure);
}

} // namespace nidora
