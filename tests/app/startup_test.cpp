#include "app_shell.h"
#include "core/config/initial_admin_password.h"
#include "core/database/app_database.h"
#include "core/network/network_controller.h"
#include "core/providers/app_state.h"
#include "core/widgets/button.h"
#include "core/window/window_close_guard.h"
#include "features/auth/first_start_dialog.h"
#include "features/auth/login_screen.h"
#include "nidora_app.h"

#include "support/async_test.h"
#include "support/fake_window_close_channel.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

// Each test gets its own application-data folder (the XDG data home on Linux) and no installation
// password unless it sets one.
struct StartupTest : ::testing::Test {
    QTemporaryDir home;
    QByteArray savedDataHome;
    QByteArray savedPassword;
    FakeWindowCloseChannel channel;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    std::optional<int> result;

    void SetUp() override {
        savedDataHome = qgetenv("XDG_DATA_HOME");
        savedPassword = qgetenv(InitialAdminPassword::envVariable);
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        qunsetenv(InitialAdminPassword::envVariable);
    }
    void TearDown() override {
        host.reset();
        flushDeletions();
        WindowCloseGuard::setChannel(nullptr);
        restore("XDG_DATA_HOME", savedDataHome);
        restore(InitialAdminPassword::envVariable, savedPassword);
    }
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString dataFolder() const { return AppDatabase::dataFolder(); }
    QString databaseFile() const { return QDir(dataFolder()).filePath(QLatin1String(AppDatabase::fileName)); }

    static QCoro::Task<void> drive(QWidget* host, WindowCloseChannel* channel, std::optional<int>& out) {
        out = co_await startApplication(host, channel);
    }
    // Starts the sequence without waiting for it; dialogs are answered by the test meanwhile.
    void start() {
        auto task = drive(host.get(), &channel, result);
        Q_UNUSED(task);
    }
    bool finished() {
        return waitUntil([&] { return result.has_value(); });
    }

    NidoraApp* root() const { return host->findChild<NidoraApp*>(); }
};

void typeInto(QLineEdit* field, const QString& text) {
    field->clear();
    typeText(field, text);
}

} // namespace

TEST_F(StartupTest, ABrokenDatabaseIsReportedAndEndsTheStartWithoutAWindow) {
    struct Case {
        const char* name;
        bool asFolder;     // a folder where the file should be
        const char* cause; // how the box names it
    };
    const Case cases[] = {
        {"not a database", false, "a fájl nem a program adatbázisa, vagy megsérült"},
        {"a folder in its place", true,
         "a fájl nem nyitható meg (nincs hozzá jogosultság, vagy egy mappa áll a helyén)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dataFolder()).removeRecursively();
        QDir().mkpath(dataFolder());
        if (c.asFolder) {
            ASSERT_TRUE(QDir().mkpath(databaseFile()));
        } else {
            QFile file(databaseFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        result.reset();
        host = std::make_unique<QWidget>();

        ::testing::internal::CaptureStderr();
        start();
        QDialog* box = waitForDialog(QStringLiteral("startupErrorBox"));
        const std::string printed = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(box, nullptr);
        auto* message = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->icon(), QMessageBox::Critical);
        EXPECT_EQ(message->text(), QStringLiteral("Az adatbázis nem nyitható meg."));
        const QString details = message->informativeText();
        EXPECT_TRUE(details.startsWith(QStringLiteral("Ok: ") + QString::fromUtf8(c.cause))) << details.toStdString();
        EXPECT_TRUE(details.contains(QStringLiteral("Fájl: ") + QDir::toNativeSeparators(databaseFile())));
        EXPECT_NE(printed.find("Az adatbázis nem nyitható meg."), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.cause), std::string::npos) << printed;
        EXPECT_FALSE(result.has_value()); // waits for the user to read it

        message->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(finished());
        EXPECT_EQ(*result, kStartupFailedCode);
        EXPECT_EQ(root(), nullptr);
        EXPECT_EQ(host->layout(), nullptr);
    }
}

TEST_F(StartupTest, CancellingTheFirstStartDialogEndsTheProgramBeforeAnyDatabaseExists) {
    start();
    QDialog* dialog = waitForDialog(QStringLiteral("firstStartDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(clickDialogButton(dialog, QStringLiteral("firstStartCancel")));
    ASSERT_TRUE(finished());
    EXPECT_EQ(*result, kStartupCancelledCode);
    EXPECT_FALSE(QFileInfo::exists(databaseFile()));
    EXPECT_EQ(root(), nullptr);
}

TEST_F(StartupTest, TheChosenPasswordSignsTheAdministratorInAndIsNeverWrittenInClear) {
    const QString password = QStringLiteral("Bölcsőde-2024");
    start();
    auto* dialog = qobject_cast<FirstStartDialog*>(waitForDialog(QStringLiteral("firstStartDialog")));
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->passwordField(), password);
    typeInto(dialog->repeatField(), password);
    ASSERT_TRUE(clickDialogButton(dialog, QStringLiteral("firstStartAccept")));
    ASSERT_TRUE(finished());
    ASSERT_EQ(*result, 0);

    NidoraApp* app = root();
    ASSERT_NE(app, nullptr);
    LoginScreen* login = app->loginScreen();
    ASSERT_NE(login, nullptr);
    typeText(login->usernameField(), QStringLiteral("admin"));
    typeText(login->passwordField(), password);
    login->signInButton()->click();
    ASSERT_TRUE(waitUntil([&] { return app->shell() != nullptr; })) << login->errorText().toStdString();

    // Only its hash is stored: no file of the data folder holds the typed text.
    const QByteArray typed = password.toUtf8();
    QDirIterator it(dataFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(typed)) << file.fileName().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(dataFolder()).filePath(QLatin1String(InitialAdminPassword::fileName))));
}

TEST_F(StartupTest, AnInstallationPasswordMeansNoFirstStartDialog) {
    qputenv(InitialAdminPassword::envVariable, "Telepito-jelszo-1");
    start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(*result, 0);
    EXPECT_EQ(openDialog(QStringLiteral("firstStartDialog")), nullptr);
    ASSERT_NE(root(), nullptr);
    EXPECT_NE(root()->loginScreen(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
}

TEST_F(StartupTest, AnExistingDatabaseNeedsNoPassword) {
    {
        qputenv(InitialAdminPassword::envVariable, "Telepito-jelszo-1");
        AppDatabase seeded(databaseFile(), InitialAdminPassword::source(dataFolder()));
        runSync(seeded.run([](db::SqlConnection& c) { return c.scalarInt(QStringLiteral("SELECT 1")); }));
        qunsetenv(InitialAdminPassword::envVariable);
    }
    start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(*result, 0);
    ASSERT_NE(root(), nullptr);
}

TEST(FirstStartDialogTest, RefusesShortOrMismatchedPasswords) {
    struct Case {
        const char* password;
        const char* repeat;
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        {"", "", "A jelszónak legalább 6 karakterből kell állnia."},
        {"abc12", "abc12", "A jelszónak legalább 6 karakterből kell állnia."},
        {"abcdef", "abcdeg", "A két jelszó nem egyezik."},
        {"abcdef", "", "A két jelszó nem egyezik."},
        {"ŐszÍró", "ŐszÍró", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        FirstStartDialog dialog;
        dialog.show();
        typeInto(dialog.passwordField(), QString::fromUtf8(c.password));
        typeInto(dialog.repeatField(), QString::fromUtf8(c.repeat));
        ASSERT_EQ(dialog.passwordField()->text(), QString::fromUtf8(c.password));
        ASSERT_TRUE(clickDialogButton(&dialog, QStringLiteral("firstStartAccept")));
        const bool accepted = *c.error == '\0';
        EXPECT_EQ(dialog.errorText(), QString::fromUtf8(c.error));
        EXPECT_EQ(dialog.isVisible(), !accepted);
        EXPECT_EQ(dialog.result(), accepted ? QDialog::Accepted : QDialog::Rejected);
        if (accepted) {
            // Handed over, and nothing of it left in the fields.
            EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
            EXPECT_TRUE(dialog.repeatField()->text().isEmpty());
        }
    }
}

TEST_F(StartupTest, TheSavedNetworkConfigurationIsLoadedBeforeTheFirstScreen) {
    qputenv(InitialAdminPassword::envVariable, "Telepito-jelszo-1");
    QDir().mkpath(dataFolder());
    QFile file(QDir(dataFolder()).filePath(QStringLiteral("network_config.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"mode":"standalone","client_installation_id":"inst-7","server_id":"srv-7","server_port":9100,)"
               R"("pairing_pin":"12345"})");
    file.close();
    start();
    ASSERT_TRUE(finished());
    ASSERT_NE(root(), nullptr);
    const NetworkConfig& config = root()->state().networkController().state().config;
    EXPECT_EQ(config.serverId, QStringLiteral("srv-7"));
    EXPECT_EQ(config.serverPort, 9100);
    EXPECT_EQ(config.pairingPin.size(), 6); // repaired and saved again
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(config.pairingPin.toUtf8()));
}
