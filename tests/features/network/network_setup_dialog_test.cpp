#include "../../core/network/lan_server_fixture.h"
#include "core/network/lan_network_controller.h"
#include "core/network/network_config_store.h"
#include "core/widgets/button.h"
#include "dialog_await.h"
#include "features/network/network_setup_dialog.h"
#include "support/ui/installed_theme.h"
#include "support/ui/widget_input.h"

#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

using namespace nidora;
using namespace nidora::test;

namespace {

// Binding to port 0 lets the system choose a free port. The socket closes on return, so the port
// can be bound by the caller but is not reserved for it.
quint16 freeUdpPort() {
    QUdpSocket s;
    s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.localPort();
}

// Writes a picture only when NIDORA_SCREENSHOTS is set and not empty, so a normal run leaves no
// files behind.
void shot(QWidget* w, const char* name) {
    if (qEnvironmentVariableIsEmpty("NIDORA_SCREENSHOTS")) return;
    w->grab().save(QStringLiteral("/tmp/%1.png").arg(QString::fromLatin1(name)));
}

class NetworkSetupDialogTest : public LanServerFixture {
protected:
    void SetUp() override {
        LanServerFixture::SetUp();
        LanNetworkController::Options o;
        o.configFolder = own.path();
        o.server.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        o.server.dataFolder = own.path();
        // With no destinations the beacon has no address to send to, so a server started by a test
        // does not announce itself on the network.
        o.server.beacon.destinations = [] { return QStringList(); };
        o.listener.udpPort = freeUdpPort();
        controller = std::make_unique<LanNetworkController>(NetworkConfigStore::fresh(), ownDb.db, o);
        LanDiscoveryListener::Options lo;
        lo.udpPort = freeUdpPort();
        dialog = new NetworkSetupDialog(*controller, std::nullopt, lo);
        dialog->show();
    }
    void TearDown() override {
        // The dialog holds on to the controller and must go first. If it has already been deleted,
        // the QPointer is null and delete does nothing.
        delete dialog.data();
        controller.reset();
        LanServerFixture::TearDown();
    }
    QLineEdit* edit(const char* name) { return dialog->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
    // The address and port are those of the running test server; only the fingerprint is the
    // caller's, so a card can either match the certificate that answers or contradict it.
    DiscoveredServer beacon(const QString& fp) const {
        return DiscoveredServer{QStringLiteral("srv-test"),
                                QStringLiteral("Napsugár Bölcsőde"),
                                QStringLiteral("FOGEP"),
                                QStringLiteral("127.0.0.1"),
                                port,
                                fp,
                                QDateTime::currentDateTime()};
    }

    TempDatabase ownDb;
    QTemporaryDir own;
    std::unique_ptr<LanNetworkController> controller;
    QPointer<NetworkSetupDialog> dialog;
};

} // namespace

// Text that is not a whole number falls back to 8765, while blanks around it, a sign and a 0x
// prefix are accepted: 0x2000 is 2 × 4096 = 8192. The range is not checked at this stage, so -5
// and 65536 come back as they are and apply() has to refuse them.
TEST(NetworkSetupDialogPortTest, ReadsPortsLikeTheField) {
    const std::pair<const char*, int> cases[] = {
        {"", 8765},   {"  9000 ", 9000}, {"+9000", 9000}, {"-5", -5},       {"0x2000", 8192},
        {"0x", 8765}, {"8765.0", 8765},  {"abc", 8765},   {"65536", 65536},
    };
    for (const auto& [text, port] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(NetworkSetupDialog::readPort(QString::fromLatin1(text)), port);
    }
    const QString fp = QStringLiteral("AABBCCDDEEFF00112233445566778899AABBCCDDEEFF00112233445566778899");
    // The length counts the colons: 8 pairs and 7 colons make 23 characters, 12 pairs and 11
    // colons make 35. The dots are added even when the text is shorter than the limit, as with
    // ABC.
    EXPECT_EQ(NetworkSetupDialog::fingerprintPrefix(fp, 23), QStringLiteral("AA:BB:CC:DD:EE:FF:00:11..."));
    EXPECT_EQ(NetworkSetupDialog::fingerprintPrefix(fp, 35), QStringLiteral("AA:BB:CC:DD:EE:FF:00:11:22:33:44:55..."));
    EXPECT_EQ(NetworkSetupDialog::fingerprintPrefix(QStringLiteral("ABC"), 23), QStringLiteral("AB:C..."));
}

// The chosen mode's segment is drawn in the theme's selected colour, the others on the plain surface,
// whether the mode came with the dialog or from a click.
TEST_F(NetworkSetupDialogTest, TheChosenModeIsMarked) {
    InstalledTheme theme;
    const ColorScheme& c = AppTheme::light().colors();
    // Reads a single pixel at the horizontal centre, 5 rows below the top edge, so it gives the
    // background only as long as the label stays clear of that spot.
    auto fill = [](QWidget* segment) {
        const QImage image = segment->grab().toImage();
        return image.pixelColor(image.width() / 2, 5).rgb();
    };
    // Checks all three segments, so a second one left marked fails too. A failed ASSERT here
    // leaves the lambda, not the whole test.
    auto expectMarked = [&](QWidget* d, int chosen) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            auto* segment = d->findChild<QPushButton*>(QStringLiteral("networkSegment%1").arg(i));
            ASSERT_NE(segment, nullptr);
            EXPECT_EQ(segment->isChecked(), i == chosen);
            EXPECT_EQ(fill(segment), (i == chosen ? c.secondaryContainer : c.surface).rgb());
        }
    };
    {
        SCOPED_TRACE("opened for a workstation");
        LanDiscoveryListener::Options lo;
        lo.udpPort = freeUdpPort();
        NetworkSetupDialog opened(*controller, NetworkMode::Client, lo);
        opened.show();
        expectMarked(&opened, 2);
    }
    for (int i : {1, 0, 2}) {
        SCOPED_TRACE(QStringLiteral("clicked %1").arg(i).toStdString());
        click(dialog->findChild<QPushButton*>(QStringLiteral("networkSegment%1").arg(i)));
        // Segment i has to stand for entry i of network_mode::all; reordering one without the
        // other breaks this.
        EXPECT_EQ(dialog->selectedMode(), network_mode::all[std::size_t(i)]);
        expectMarked(dialog, i);
    }
}

TEST_F(NetworkSetupDialogTest, ServerModePortChecks) {
    EXPECT_EQ(dialog->selectedMode(), NetworkMode::Standalone);
    dialog->selectMode(NetworkMode::Server);
    struct Case {
        const char* text;
        bool refused;
    };
    // 1023 and 65536 lie just outside the allowed range, and 0x10 is read as 16 and so is too low.
    // The controller is still Standalone after each, which shows that the refusal comes before any
    // switch.
    for (const Case& c : {Case{"80", true}, Case{"1023", true}, Case{"65536", true}, Case{"0x10", true}}) {
        SCOPED_TRACE(c.text);
        edit("networkPort")->setText(QString::fromLatin1(c.text));
        runSync(dialog->apply());
        EXPECT_EQ(dialog->errorText(), QStringLiteral("A portszám 1024 és 65535 között lehet."));
        EXPECT_EQ(controller->state().config.mode, NetworkMode::Standalone);
    }
    shot(dialog, "setup_server_error");
    // A busy port: the mode is switched and saved, the dialog stays open with the server's error.
    QTcpServer holder;
    // The holder goes on listening until the test ends, so this port number gets past the range
    // check and fails only when the server tries to listen on it.
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    edit("networkPort")->setText(QString::number(holder.serverPort()));
    runSync(dialog->apply());
    EXPECT_TRUE(dialog->errorText().startsWith(
        QStringLiteral("A Főgép szerver nem indult el (%1 port): ").arg(holder.serverPort())));
    EXPECT_EQ(controller->state().config.mode, NetworkMode::Server);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isBusy());
}

TEST_F(NetworkSetupDialogTest, WorkstationCheckChooseAndPair) {
    dialog->selectMode(NetworkMode::Client);
    EXPECT_EQ(dialog->findChild<Button*>(QStringLiteral("networkApply"))->text(),
              QStringLiteral("Párosítás és csatlakozás"));
    ASSERT_NE(dialog->findChild<QWidget*>(QStringLiteral("networkSearching")), nullptr);
    shot(dialog, "setup_client_searching");

    // Validation before anything is sent.
    struct Case {
        QString address;
        QString pin;
        QString error;
    };
    // Each case has one thing wrong, so the message can have only one cause: first the address is
    // empty beside a six-digit PIN, then the PIN has five digits beside a good address.
    const Case cases[] = {
        {QString(), QStringLiteral("482913"), QStringLiteral("Válassz Főgépet a listából vagy adj meg egy IP-címet!")},
        {url(), QStringLiteral(" 12345 "),
         QStringLiteral("Add meg a Főgépen látható 6 jegyű hálózati párosító kódot (PIN)!")},
    };
    for (const Case& c : cases) {
        edit("networkAddress")->setText(c.address);
        edit("networkPin")->setText(c.pin);
        runSync(dialog->apply());
        EXPECT_EQ(dialog->errorText(), c.error);
    }
    EXPECT_TRUE(runSync(server->listPairedClients()).empty());

    // Check normalises the address and shows the green box.
    edit("networkAddress")->setText(QStringLiteral(" 127.0.0.1:%1/ ").arg(port));
    runSync(dialog->check());
    EXPECT_EQ(edit("networkAddress")->text(), url());
    ASSERT_TRUE(dialog->selectedServer().has_value());
    EXPECT_EQ(dialog->selectedServer()->certSha256, fingerprint);
    auto* box = dialog->findChild<QLabel*>(QStringLiteral("networkSelected"));
    EXPECT_TRUE(box->text().contains(NetworkSetupDialog::fingerprintPrefix(fingerprint, 35)));
    shot(dialog, "setup_client_checked");

    // A beacon card whose fingerprint differs from what answers: refused before the PIN is sent.
    const QString other = QString(64, QLatin1Char('A'));
    dialog->showServers({beacon(other)});
    dialog->chooseServer(beacon(other));
    EXPECT_EQ(edit("networkAddress")->text(), url());
    EXPECT_EQ(dialog->findChild<Button*>(QStringLiteral("networkPick"))->text(), QStringLiteral("Kiválasztva"));
    shot(dialog, "setup_client_card");
    edit("networkPin")->setText(kPin);
    runSync(dialog->apply());
    EXPECT_EQ(dialog->errorText(),
              QStringLiteral("A Főgép tanúsítványa eltér a kiválasztott Főgépétől. Ellenőrizd újra a címet!"));
    EXPECT_TRUE(runSync(server->listPairedClients()).empty());
    shot(dialog, "setup_client_error");

    // A wrong PIN of six characters is the main machine's to refuse.
    dialog->chooseServer(beacon(fingerprint));
    edit("networkPin")->setText(QStringLiteral("12a456"));
    runSync(dialog->apply());
    EXPECT_FALSE(dialog->errorText().isEmpty());
    EXPECT_EQ(controller->state().config.mode, NetworkMode::Standalone);

    // The matching card pairs, pins the fingerprint of the new probe and closes the dialog.
    edit("networkPin")->setText(kPin);
    runSync(dialog->apply());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(controller->state().config.mode, NetworkMode::Client);
    EXPECT_EQ(controller->state().config.pinnedCertSha256, fingerprint);
}

// While a switch runs, neither Esc nor the window's close button closes the dialog, so its caller hears
// how the switch ended, not a cancel.
TEST_F(NetworkSetupDialogTest, StaysOpenWhileBusyAndAnswersWithTheRealOutcome) {
    // The wait for the result begins before anything can close the dialog.
    auto answer = awaitDialog(dialog);
    dialog->selectMode(NetworkMode::Client);
    edit("networkAddress")->setText(url());
    edit("networkPin")->setText(kPin);
    // The task is kept, not awaited, so the switch is still under way while Escape and close() are
    // tried.
    auto applying = dialog->apply();
    ASSERT_TRUE(dialog->isBusy());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());
    // Delivers only the pending layout requests, so the picture shows the finished layout without
    // the event loop carrying the switch further.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    shot(dialog, "setup_busy_after_escape");
    runSync(std::move(applying));
    EXPECT_EQ(runSync(std::move(answer)), QDialog::Accepted);
    EXPECT_EQ(controller->state().config.mode, NetworkMode::Client);
}

TEST_F(NetworkSetupDialogTest, UnreachableAddressShowsTheFailure) {
    dialog->selectMode(NetworkMode::Client);
    runSync(dialog->check());
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Add meg a Főgép címét (pl. https://192.168.1.10:8765)."));
    // Listening and closing again yields a port number that nothing answers on, so the connection
    // fails without leaving the machine.
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    const quint16 dead = s.serverPort();
    s.close();
    edit("networkAddress")->setText(QStringLiteral("127.0.0.1:%1").arg(dead));
    auto task = dialog->check();
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_FALSE(dialog->findChild<Button*>(QStringLiteral("networkApply"))->isEnabled());
    runSync(std::move(task));
    EXPECT_TRUE(dialog->errorText().startsWith(QStringLiteral("A Főgép nem érhető el ezen a címen: Nem érhető el")));
    EXPECT_FALSE(dialog->selectedServer().has_value());
    // Choosing another mode also clears the error of the previous one.
    dialog->selectMode(NetworkMode::Standalone);
    EXPECT_TRUE(dialog->errorText().isEmpty());
    shot(dialog, "setup_standalone");
}
