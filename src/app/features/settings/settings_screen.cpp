/*
 * Builds the tabbed administration page and shows it only to a director. An outer stack switches
 * between the refusal text and the main page; an inner stack holds one page per tab, an empty
 * placeholder until the tab is first selected. The tab buttons, the inner stack and the list of
 * built tabs share one index, and selectTab keeps them in step. refreshAccess runs at construction
 * and whenever the current user changes, and builds the selected tab if a director has arrived and
 * it does not exist yet.
 */
#include "features/settings/settings_screen.h"

#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/widgets/card.h"
#include "core/widgets/plain_label.h"
#include "features/network/network_tab.h"
#include "features/settings/settings_widgets.h"
#include "features/settings/tabs/audit_log_tab.h"
#include "features/settings/tabs/general_tab.h"
#include "features/settings/tabs/import_tab.h"
#include "features/settings/tabs/nurseries_tab.h"
#include "features/settings/tabs/reasons_tab.h"
#include "features/settings/tabs/template_editor_tab.h"
#include "features/settings/tabs/users_tab.h"

#include "core/widgets/flow_layout.h"
#include <QLabel>
#include <QStackedWidget>

#include <QButtonGroup>
#include <QPushButton>
#include <QVBoxLayout>

namespace nidora {

namespace {

// The titles stand in the order of SettingsScreen::Tab, because the position is also the button id
// and the page index. A new tab needs its title here at the same position as its enum value, a
// higher kTabCount and a case in buildTab.
const char* const kTabTitles[SettingsScreen::kTabCount] = {"Szerződés- és nyilatkozatsablonok",
                                                           "Általános és Adatmentés",
                                                           "Bölcsődék törzslistája",
                                                           "Körülmények és jogcímek",
                                                           "Adatimport",
                                                           "Felhasználók (RBAC)",
                                                           "Audit napló",
                                                           "Hálózat"};

// A centred card with a heading and one line: the notice a workstation shows in place of the import.
QWidget* clientModeNotice(const QString& objectName, const QString& title, const QString& line, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    auto* card = new Card(page);
    card->contentLayout()->addWidget(settingsui::heading(title, card, 17));
    card->contentLayout()->addWidget(settingsui::mutedText(line, card));
    // Centred cards get no height for their width from the page's layout: fix both, so that the
    // wrapped line is never cut.
    card->setFixedWidth(560);
    // Activating the layout makes it take in the new fixed width and the texts before its height
    // is asked for.
    card->layout()->activate();
    if (card->layout()->hasHeightForWidth()) card->setFixedHeight(card->layout()->totalHeightForWidth(560));
    // The stretches of 1 and 2 leave a third of the spare height above the card and two thirds
    // below, so it sits somewhat above the middle.
    layout->addStretch(1);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return page;
}

// Tab 5: on a workstation a notice in place of the import, which runs on the main machine only.
class ImportTabPage : public QWidget {
public:
    // Both the notice and the import are created at once, and refresh() only changes which of them
    // is visible. The notice is therefore ready if the network mode changes while the tab is open,
    // and the import widget keeps its state while hidden.
    ImportTabPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
        setObjectName(QStringLiteral("importTab"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        clientNotice_ = clientModeNotice(QStringLiteral("importClientNotice"),
                                         QStringLiteral("Tömeges adatimport csak a Főgépről végezhető"),
                                         QStringLiteral("Az adatbázis épsége érdekében az ACCDB / XLSX / CSV / SQLite "
                                                        "importot a Főgép gépen futtasd!"),
                                         this);
        importTab_ = new ImportTab(state_, this);
        layout->addWidget(clientNotice_);
        layout->addWidget(importTab_);
        // The page follows the mode while it lives; with this as the context object, Qt drops the
        // connection when the page is destroyed.
        connect(&state_.networkController(), &NetworkController::stateChanged, this, [this] { refresh(); });
        refresh();
    }

private:
    void refresh() {
        const bool client = state_.networkState().config.mode == NetworkMode::Client;
        clientNotice_->setVisible(client);
        importTab_->setVisible(!client);
    }
    AppState& state_;
    QWidget* clientNotice_;
    QWidget* importTab_;
};

} // namespace

// built_ starts with kTabCount null entries, one for each tab not built yet. The opener starts as
// the real file manager call and can be replaced through setFolderOpener.
SettingsScreen::SettingsScreen(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), opener_(openFolderInFileManager), built_(kTabCount, nullptr) {
    setObjectName(QStringLiteral("settingsScreen"));
    const AppTheme& theme = AppTheme::light();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    root_ = new QStackedWidget(this);
    outer->addWidget(root_);

    refusal_ = plainLabel(
        QStringLiteral("A Beállítások és az Audit napló kizárólag Intézményvezető jogosultsággal érhető el."), root_,
        16, QFont::Medium, theme.colors().onSurfaceVariant);
    refusal_->setObjectName(QStringLiteral("settingsRefusal"));
    refusal_->setAlignment(Qt::AlignCenter);
    refusal_->setWordWrap(true);
    root_->addWidget(refusal_);

    main_ = new QWidget(root_);
    auto* layout = new QVBoxLayout(main_);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->setSpacing(10);
    auto* title = settingsui::heading(QStringLiteral("Beállítások, Felhasználók és Audit napló"), main_, 22);
    title->setObjectName(QStringLiteral("settingsTitle"));
    layout->addWidget(title);
    // Eight long Hungarian titles do not fit one row beside the sidebar: the tabs wrap instead of
    // scrolling out of sight.
    tabStrip_ = new QWidget(main_);
    tabStrip_->setObjectName(QStringLiteral("settingsTabs"));
    auto* flow = new FlowLayout(tabStrip_, 2, 2);
    flow->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    const ColorScheme& colors = theme.colors();
    for (int i = 0; i < kTabCount; ++i) {
        auto* tab = new QPushButton(QString::fromUtf8(kTabTitles[i]), tabStrip_);
        tab->setObjectName(QStringLiteral("settingsTab%1").arg(i));
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                          "border-bottom: 3px solid transparent; border-radius: 0; padding: 8px 14px; "
                                          "font-weight: 600; } QPushButton:hover { background: %2; } "
                                          "QPushButton:checked { color: %3; border-bottom: 3px solid %3; }")
                               .arg(cssColor(colors.onSurfaceVariant), cssColor(withOpacity(colors.primary, 0.08)),
                                    cssColor(colors.primary)));
        // The index given as id is what idClicked later hands to selectTab.
        tabs_->addButton(tab, i);
        flow->addWidget(tab);
    }
    tabs_->button(0)->setChecked(true);
    layout->addWidget(tabStrip_);
    layout->addWidget(settingsui::divider(main_));
    pages_ = new QStackedWidget(main_);
    // A placeholder for each tab gives every index a page from the start, so tabs can be built in
    // any order without shifting the others.
    for (int i = 0; i < kTabCount; ++i) pages_->addWidget(new QWidget(pages_));
    layout->addWidget(pages_, 1);
    root_->addWidget(main_);

    // idClicked comes only from a user's click, not from setChecked, so selectTab can check the
    // button itself without being called again.
    connect(tabs_, &QButtonGroup::idClicked, this, [this](int index) { selectTab(index); });
    connect(&state_, &AppState::currentUserChanged, this, [this] { refreshAccess(); });
    // This call must stay last: with a director already logged in it builds the first tab, which
    // needs the stacks and the buttons above.
    refreshAccess();
}

void SettingsScreen::refreshAccess() {
    const auto& user = state_.currentUser();
    const bool director = user && user->role == UserRole::Director;
    root_->setCurrentWidget(director ? main_ : static_cast<QWidget*>(refusal_));
    // A selection made while no director was logged in is only remembered in current_. If
    // selectTab(3) was called then and tab 3 was never built, it is built here when the director
    // arrives.
    if (director && !built_[std::size_t(current_)]) selectTab(current_);
}

void SettingsScreen::setFolderOpener(FolderOpener opener) {
    opener_ = std::move(opener);
    // The opener is passed on at once if the General tab exists; otherwise buildTab hands over the
    // stored one later. qobject_cast gives null for an unbuilt tab, so the call is then skipped.
    if (auto* general = qobject_cast<GeneralTab*>(built_[General])) general->setFolderOpener(opener_);
}

void SettingsScreen::selectTab(int index) {
    // An index outside 0 to kTabCount - 1 is ignored and leaves the current selection as it was.
    if (index < 0 || index >= kTabCount) return;
    // The choice and the checked button are updated before the role check, so they are kept even
    // when no page may be built.
    current_ = index;
    tabs_->button(index)->setChecked(true);
    const auto& user = state_.currentUser();
    if (!user || user->role != UserRole::Director) return; // nothing is built or read for anyone else
    if (!built_[std::size_t(index)]) {
        QWidget* old = pages_->widget(index);
        QWidget* tab = buildTab(index);
        // Inserting at the same index pushes the placeholder one place on, and removing it moves
        // the later pages back. For index 2 the new tab takes 2, the placeholder goes to 3 and the
        // old page 3 to 4; after the removal page 3 is at 3 again.
        pages_->insertWidget(index, tab);
        pages_->removeWidget(old);
        // removeWidget only takes the page out of the stack and leaves it a child, so it has to be
        // deleted separately.
        old->deleteLater();
        built_[std::size_t(index)] = tab;
    }
    pages_->setCurrentIndex(index);
}

int SettingsScreen::currentTab() const {
    return current_;
}

// Null also answers an index out of range, so a caller must check the result in both cases.
QWidget* SettingsScreen::tabWidget(int index) const {
    return index >= 0 && index < kTabCount ? built_[std::size_t(index)] : nullptr;
}

// Creates a new widget at each call and records nothing; selectTab calls it once per index and
// stores the result in built_. Each tab gets pages_ as its parent, which owns it from then on.
QWidget* SettingsScreen::buildTab(int index) {
    switch (index) {
    case Templates:
        return new TemplateEditorTab(state_, pages_);
    case General: {
        auto* tab = new GeneralTab(state_, pages_);
        tab->setFolderOpener(opener_);
        return tab;
    }
    case Nurseries:
        return new NurseriesTab(state_, pages_);
    case Reasons:
        return new ReasonsTab(state_, pages_);
    case Import:
        return new ImportTabPage(state_, pages_);
    case Users:
        return new UsersTab(state_, pages_);
    case AuditLog:
        return new AuditLogTab(state_, pages_);
    case Network:
    // The default shares the Network case so that every path returns a widget; selectTab has
    // already refused indexes outside the enum.
    default:
        return new NetworkTab(state_, pages_);
    }
}

} // namespace nidora
