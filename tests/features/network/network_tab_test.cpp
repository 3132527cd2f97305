/*
 * Checks the network tab in two ways. The view tests publish made-up states through a fake
 * controller and read back the labels and sizes the tab draws from them. The NetworkTabTest cases
 * use a real controller with its own database, next to the fixture's LAN server, to follow mode
 * switches, the removal of paired clients and the rules for signing the user out. The tab's two
 * questions to the user, the setup dialog and the removal confirmation, are replaced by functions
 * that answer at once, so no window has to be clicked.
 */
#include "../../core/network/lan_server_fixture.h"
#include "core/network/lan_network_controller.h"
#include "core/network/network_config_store.h"
#include "core/providers/app_state.h"
#include "features/network/network_tab.h"
#include "support/fake_network_controller.h"
#include "support/ui/installed_theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QUdpSocket>

using namespace nidora;
using namespace nidora::test;

namespace {

// The system picks the port, and the socket is closed on return so that the controller's listener
// can bind it.
quint16 freeUdpPort() {
    QUdpSocket s;
    s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.localPort();
}

// The texts of the labels of this name, after the redraws that are due.
QStringList labelsNamed(QWidget* w, const char* name) {
    // A label replaced by a redraw can still be found until its deferred deletion is delivered;
    // without this line the old texts would be listed beside the new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList out;
    for (auto* l : w->findChildren<QLabel*>(QString::fromLatin1(name))) out << l->text();
    return out;
}

AuthenticatedUser someone() {
    AuthenticatedUser u;
    u.id = QStringLiteral("u1");
    u.username = QStringLiteral("admin");
    u.fullName = QStringLiteral("Admin Anna");
    return u;
}

} // namespace

TEST(NetworkTabViewTest, PanelsFollowThePublishedState) {
    TempDatabase temp;
    auto controller = std::make_shared<FakeNetworkController>(NetworkMode::Server);
    AppState state(temp.db, controller);
    NetworkTab tab(state);
    tab.resize(1000, 900);

    // One state is edited step by step and published again, so whatever a step does not touch
    // carries over into the next.
    NetworkRuntimeState s = controller->state();
    s.config.mode = NetworkMode::Server;
    s.config.pairingPin = QStringLiteral("482913");
    s.serverRunning = true;
    s.serverPort = 8765;
    s.certSha256 = QStringLiteral("ABCDEF");
    PairedClientInfo never;
    never.clientId = QStringLiteral("c1");
    never.deviceName = QStringLiteral("Csoport-2");
    never.pairedAt = QStringLiteral("2026-03-02T08:15:00.000");
    // The copy keeps the client id and the pairing time. It differs in the name and in having a
    // last-seen text, which is no date and must appear as it stands, and an IP, which follows in
    // brackets. The first client has neither, so its line ends after the label.
    PairedClientInfo seen = never;
    seen.deviceName = QStringLiteral("Iroda");
    seen.lastSeenAt = QStringLiteral("nem dátum");
    seen.lastIp = QStringLiteral("192.168.1.20");
    s.pairedClients = {never, seen};
    controller->publishState(s);
    QCoreApplication::processEvents();
    EXPECT_EQ(labelsNamed(&tab, "networkAddressLine"), QStringList{QStringLiteral("https://127.0.0.1:8765")});
    EXPECT_EQ(
        labelsNamed(&tab, "networkPairedLine"),
        (QStringList{QStringLiteral("Párosítva: 2026. 03. 02. 08:15  •  Utoljára aktív: "),
                     QStringLiteral("Párosítva: 2026. 03. 02. 08:15  •  Utoljára aktív: nem dátum (192.168.1.20)")}));
    EXPECT_EQ(labelsNamed(&tab, "networkServerStatus"),
              QStringList{QStringLiteral("ORMELA Főgép (HTTPS + WebSocket Szerver) AKTÍV")});
    // Each local address gets a line of its own, in the given order, and the changed port shows up
    // in both.
    s.localIps = {QStringLiteral("192.168.1.10"), QStringLiteral("10.0.0.5")};
    s.serverPort = 9100;
    controller->publishState(s);
    QCoreApplication::processEvents();
    EXPECT_EQ(labelsNamed(&tab, "networkAddressLine"),
              (QStringList{QStringLiteral("https://192.168.1.10:9100"), QStringLiteral("https://10.0.0.5:9100")}));
    tab.show();
    if (!qEnvironmentVariableIsEmpty("NIDORA_SCREENSHOTS"))
        tab.grab().save(QStringLiteral("/tmp/network_tab_server.png"));

    // The running server, its addresses and the paired clients are still in the state. The address
    // lines must vanish all the same, because the mode decides which panel is shown.
    s.config.mode = NetworkMode::Client;
    s.config.pairedServerName = QStringLiteral("Napsugár Bölcsőde (FOGEP)");
    s.config.pairedServerUrl = QStringLiteral("https://192.168.1.10:8765");
    s.config.pinnedCertSha256 = QString(64, QLatin1Char('A'));
    s.clientSyncStatus = ClientSyncConnectionStatus::Connected;
    controller->publishState(s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(labelsNamed(&tab, "networkAddressLine").isEmpty());
    EXPECT_EQ(labelsNamed(&tab, "networkClientStatus"),
              QStringList{QStringLiteral("Munkaállomás kapcsolat: ") +
                          clientSyncStatusLabel(ClientSyncConnectionStatus::Connected)});
    if (!qEnvironmentVariableIsEmpty("NIDORA_SCREENSHOTS"))
        tab.grab().save(QStringLiteral("/tmp/network_tab_client.png"));
}

// A main machine with a live and a paired workstation is taller than a laptop's settings page: the tab
// scrolls instead of squeezing the address, the PIN and their buttons, and a republished state keeps
// the place the reader scrolled to.
TEST(NetworkTabViewTest, AServerWithWorkstationsScrollsInsteadOfSqueezing) {
    InstalledTheme theme;
    TempDatabase temp;
    auto controller = std::make_shared<FakeNetworkController>(NetworkMode::Server);
    AppState state(temp.db, controller);
    NetworkTab tab(state);
    // The height is kept low on purpose, so the server panel cannot fit and has to scroll.
    tab.resize(1070, 480);
    tab.show();

    NetworkRuntimeState s = controller->state();
    s.config.mode = NetworkMode::Server;
    s.config.pairingPin = QStringLiteral("482913");
    s.serverRunning = true;
    s.localIps = {QStringLiteral("192.168.1.10")};
    s.certSha256 = QString(64, QLatin1Char('C'));
    ConnectedClientSession live;
    live.sessionId = QStringLiteral("s1");
    live.deviceName = QStringLiteral("CSOPORT-2");
    live.username = QStringLiteral("kisseva");
    live.userFullName = QStringLiteral("Kiss Éva");
    live.remoteIp = QStringLiteral("192.168.1.20");
    live.connectedAt = QDateTime::currentDateTime();
    s.activeSessions = {live};
    PairedClientInfo paired;
    paired.clientId = QStringLiteral("ws-1");
    paired.deviceName = QStringLiteral("CSOPORT-2");
    paired.pairedAt = QStringLiteral("2026-03-02T07:58:00.000");
    s.pairedClients = {paired};
    controller->publishState(s);
    // Replaced widgets are deleted before the layout settles, so the sizes below are measured on
    // the current panel alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    auto* scroll = tab.findChild<QScrollArea*>(QStringLiteral("networkScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    int looked = 0;
    for (QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
        // Hidden widgets are passed over, as their size says nothing about what the reader sees.
        if (!w->isVisibleTo(&tab)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty()) continue;
            SCOPED_TRACE(l->text().toStdString());
            // A wrapped label needs the height its text takes at the width it was actually given;
            // a single-line label needs its size hint.
            const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
            EXPECT_GE(l->height(), needed);
            ++looked;
        } else if (auto* b = qobject_cast<QToolButton*>(w)) {
            SCOPED_TRACE(b->toolTip().toStdString());
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_GE(b->height(), b->sizeHint().height());
            ++looked;
        }
    }
    // Without this the loop would also pass if it had found next to nothing to measure.
    EXPECT_GT(looked, 10);

    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const int bottom = scroll->verticalScrollBar()->value();
    // The new PIN proves that the panel was redrawn, so an unchanged scroll position cannot merely
    // mean that nothing happened.
    s.config.pairingPin = QStringLiteral("739201");
    controller->publishState(s);
    QCoreApplication::processEvents();
    EXPECT_EQ(labelsNamed(&tab, "networkPin"), QStringList{QStringLiteral("739201")});
    EXPECT_EQ(scroll->verticalScrollBar()->value(), bottom);
}

class NetworkTabTest : public LanServerFixture {
protected:
    void SetUp() override {
        LanServerFixture::SetUp();
        LanNetworkController::Options o;
        o.configFolder = own.path();
        o.server.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        o.server.dataFolder = own.path();
        o.server.beacon.destinations = [] { return QStringList(); };
        o.listener.udpPort = freeUdpPort();
        controller = std::make_shared<LanNetworkController>(NetworkConfigStore::fresh(), ownDb.db, o);
        state = std::make_unique<AppState>(ownDb.db, controller);
        state->setCurrentUser(someone());
        tab = std::make_unique<NetworkTab>(*state);
        // Stands in for the setup dialog: it counts how often it was asked for and answers false,
        // which is a cancel.
        tab->openSetupDialog = [this]() -> QCoro::Task<bool> {
            ++dialogs;
            co_return false;
        };
    }
    void TearDown() override {
        // The reverse of the order of creation: the tab was built on the state, and the state on
        // the controller.
        tab.reset();
        state.reset();
        controller.reset();
        LanServerFixture::TearDown();
    }
    TempDatabase ownDb;
    QTemporaryDir own;
    std::shared_ptr<LanNetworkController> controller;
    std::unique_ptr<AppState> state;
    std::unique_ptr<NetworkTab> tab;
    int dialogs = 0;
};

TEST_F(NetworkTabTest, SwitchesAndSignOutRules) {
    // The current card does nothing.
    const int tick = state->dataRefreshTick().value();
    runSync(tab->switchTo(NetworkMode::Standalone));
    EXPECT_EQ(state->dataRefreshTick().value(), tick);
    // The workstation card only opens the dialog; cancelled, nothing changes.
    runSync(tab->switchTo(NetworkMode::Client));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(state->currentUser().has_value());

    // Standalone → main machine keeps the user.
    runSync(tab->switchTo(NetworkMode::Server));
    EXPECT_EQ(controller->state().config.mode, NetworkMode::Server);
    EXPECT_TRUE(state->currentUser().has_value());
    EXPECT_FALSE(tab->isBusy());

    // Removal goes through the confirmation, and only a yes revokes.
    const QString serverUrl = QStringLiteral("https://127.0.0.1:%1").arg(controller->server()->port());
    // A third machine pairs over HTTP with the server this controller has just started, not with
    // the fixture's. The refresh then brings the pairing into the controller's state, from which
    // the client is taken below.
    runSync(NidoraHttpClient::pairWithServer("ws-9", "Csoport-3", controller->server()->certSha256(),
                                             controller->state().config.pairingPin, serverUrl));
    runSync(controller->refreshServerStats());
    ASSERT_EQ(controller->state().pairedClients.size(), 1u);
    bool answer = false;
    // The answer is captured by reference, so the same function says no on the first removal and
    // yes on the second.
    tab->confirmRemoval = [&answer](const PairedClientInfo&) -> QCoro::Task<bool> { co_return answer; };
    // A copy, because removing the client changes the list it comes from.
    const PairedClientInfo client = controller->state().pairedClients.front();
    runSync(tab->removeClient(client));
    EXPECT_EQ(controller->state().pairedClients.size(), 1u);
    answer = true;
    runSync(tab->removeClient(client));
    EXPECT_TRUE(controller->state().pairedClients.empty());

    // Workstation → standalone signs the user out; workstation → main machine would not.
    runSync(controller->pairAndSwitchToClient(fingerprint, kPin, QStringLiteral("https://127.0.0.1:%1").arg(port)));
    runSync(tab->switchTo(NetworkMode::Server));
    EXPECT_TRUE(state->currentUser().has_value());
    runSync(controller->pairAndSwitchToClient(fingerprint, kPin, QStringLiteral("https://127.0.0.1:%1").arg(port)));
    runSync(tab->switchTo(NetworkMode::Standalone));
    EXPECT_FALSE(state->currentUser().has_value());
    EXPECT_EQ(controller->state().config.mode, NetworkMode::Standalone);
}
