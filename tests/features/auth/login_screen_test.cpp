/*
 * Drives the real login screen with simulated typing and clicks, over a temporary database and a
 * fake network controller. An attempt runs from the two fields through the sign-in button to the
 * repository, and ends either with an error text on the screen or with a current user in AppState.
 * The tests read the result from those two places. Signing in is asynchronous, so they wait for
 * its end before checking, except where the state during the attempt is itself the subject.
 */
#include "core/auth/audit_action.h"
#include "core/providers/app_state.h"
#include "core/widgets/button.h"
#include "features/auth/login_screen.h"

#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

const QString kWrong = QStringLiteral("Hibás felhasználónév, jelszó vagy inaktív fiók.");
const QString kEmpty = QStringLiteral("Add meg a felhasználónevet és a jelszót.");

// Members are destroyed in reverse order of declaration, so the database outlives the state that
// was built on it. The screen refers to the state and has to go before it.
struct LoginTest : ::testing::Test {
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>();
    std::unique_ptr<AppState> state = std::make_unique<AppState>(temp.db, controller);
    std::unique_ptr<LoginScreen> screen;

    void SetUp() override {
        screen = std::make_unique<LoginScreen>(*state);
        screen->resize(900, 700);
        screen->show();
    }
    void TearDown() override {
        // The screen is destroyed here and not with the other members, so that flushDeletions runs
        // while the state and the database still exist.
        screen.reset();
        flushDeletions();
    }

    void fill(const QString& username, const QString& password) {
        // A refused attempt leaves its inputs in the fields, so both are cleared before the next
        // text is typed.
        screen->usernameField()->clear();
        screen->passwordField()->clear();
        typeText(screen->usernameField(), username);
        typeText(screen->passwordField(), password);
    }
    // Clicks "Bejelentkezés" and waits until the attempt has ended.
    void submit() {
        screen->signInButton()->click();
        // Success is recognised by the current user, whatever the busy flag says at that moment. A
        // failed ASSERT leaves just this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() || state->currentUser().has_value(); }));
    }
    void addUser(const QString& username, const QString& password, bool active) {
        auto auth = state->authRepository();
        runSync(auth->createUser(username, QStringLiteral("Teszt Felhasználó"), password, UserRole::Clerk));
        // The account is created first and switched off afterwards through updateUser, which needs
        // the id; that is looked up in the user list by name.
        if (!active) {
            for (const db::User& u : runSync(auth->listUsers()))
                if (u.username == username) runSync(auth->updateUser(u.id, u.fullName, UserRole::Clerk, false));
        }
    }
};

} // namespace

TEST_F(LoginTest, StartsEmptyWithTheUserNameFocused) {
    EXPECT_TRUE(screen->usernameField()->text().isEmpty());
    EXPECT_TRUE(screen->passwordField()->text().isEmpty());
    EXPECT_TRUE(screen->errorText().isEmpty());
    EXPECT_TRUE(screen->signInButton()->isEnabled());
    EXPECT_EQ(screen->signInButton()->text(), QStringLiteral("Bejelentkezés"));
    EXPECT_EQ(screen->focusWidget(), screen->usernameField());
}

TEST_F(LoginTest, EmptyInputsAreAnsweredWithoutAskingTheRepository) {
    struct Case {
        const char* username;
        const char* password;
    };
    // A user name of blanks counts as empty, whereas a single missing field is enough for the
    // refusal.
    const Case cases[] = {{"", ""}, {"   ", "titok"}, {"admin", ""}, {"", "titok"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.username) + "/" + c.password);
        fill(QString::fromUtf8(c.username), QString::fromUtf8(c.password));
        // Clicked directly, without submit(): the answer has to be there as soon as the click
        // returns, with no busy phase in between.
        screen->signInButton()->click();
        EXPECT_EQ(screen->errorText(), kEmpty);
        EXPECT_FALSE(screen->isBusy());
        EXPECT_TRUE(screen->signInButton()->isEnabled());
        EXPECT_FALSE(state->currentUser().has_value());
    }
}

TEST_F(LoginTest, RefusedCredentialsGetOneAnswerAndKeepTheInputs) {
    // The account gets a correct password in the table below, so its inactive flag is the sole
    // reason for the refusal.
    addUser(QStringLiteral("bela"), QStringLiteral("Titok-123"), false);
    struct Case {
        const char* name;
        const char* username;
        const char* password;
    };
    const Case cases[] = {{"wrong password", "admin", "nem-ez-az"},
                          {"inactive account", "bela", "Titok-123"},
                          {"unknown user", "senki", "Titok-123"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(QString::fromUtf8(c.username), QString::fromUtf8(c.password));
        submit();
        // The same text for the three causes, so the answer does not tell whether the account
        // exists.
        EXPECT_EQ(screen->errorText(), kWrong);
        EXPECT_TRUE(screen->signInButton()->isEnabled());
        EXPECT_EQ(screen->usernameField()->text(), QString::fromUtf8(c.username));
        EXPECT_EQ(screen->passwordField()->text(), QString::fromUtf8(c.password));
        EXPECT_FALSE(state->currentUser().has_value());
    }
}

TEST_F(LoginTest, ARepositoryFailureIsShownAfterThePrefix) {
    // With the database closed the sign-in fails with an error instead of a refusal, although the
    // credentials are right. The attempt must still end and free the button, or submit() would run
    // into its timeout.
    runSync(temp.db->close());
    fill(QStringLiteral("admin"), kTestAdminPassword);
    submit();
    EXPECT_EQ(screen->errorText(),
              QStringLiteral("Bejelentkezési hiba: Az adatbázis le van zárva; a program újraindítása szükséges."));
    EXPECT_TRUE(screen->signInButton()->isEnabled());
    EXPECT_FALSE(state->currentUser().has_value());
}

TEST_F(LoginTest, BusyWhileSigningInAndTheErrorBoxIsCleared) {
    // A refused attempt comes first so that there is an error text which the next attempt can
    // clear.
    fill(QStringLiteral("admin"), QStringLiteral("rossz"));
    submit();
    ASSERT_EQ(screen->errorText(), kWrong);
    fill(QStringLiteral("admin"), kTestAdminPassword);
    // submit() would wait until the attempt is over; the direct click allows a look at the busy
    // state.
    screen->signInButton()->click();
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(screen->signInButton()->isEnabled());
    EXPECT_TRUE(screen->errorText().isEmpty());
    // A second Enter while the first attempt runs starts nothing new.
    keyClick(screen->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return state->currentUser().has_value(); }));
    // The audit log shows how many sign-ins really happened: a second attempt started by Enter
    // would add another Login entry. The refused attempt above is not among them, since the total
    // is 1.
    const auto logins = runSync(state->authRepository()->listAuditLogs({}, QString(AuditAction::Login)));
    EXPECT_EQ(logins.size(), 1u);
}

TEST_F(LoginTest, ASuccessfulSignInSetsPageZeroBeforeTheUser) {
    // Any page other than 0 will do, so that the change to 0 can be seen.
    state->setSelectedNavIndex(5);
    std::optional<int> pageWhenSignedIn;
    // Records the page at the moment the user changes. If the page were set after the user, the
    // value caught here would be 5.
    QObject::connect(state.get(), &AppState::currentUserChanged, screen.get(),
                     [&] { pageWhenSignedIn = state->selectedNavIndex(); });
    // Signs in as "admin": surrounding blanks and letter case in the user name do not matter.
    typeText(screen->usernameField(), QStringLiteral("  Admin "));
    // Enter in the user name field moves on to the password and does not submit.
    keyClick(screen->usernameField(), Qt::Key_Return);
    EXPECT_EQ(screen->focusWidget(), screen->passwordField());
    typeText(screen->passwordField(), kTestAdminPassword);
    keyClick(screen->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return state->currentUser().has_value(); })) << screen->errorText().toStdString();
    EXPECT_EQ(state->currentUser()->username, QStringLiteral("admin"));
    EXPECT_EQ(state->currentUser()->role, UserRole::Director);
    EXPECT_EQ(pageWhenSignedIn, std::optional<int>(0));
}

TEST_F(LoginTest, ThePasswordIsSentExactlyAsTyped) {
    // Blanks at both ends and a non-ASCII letter, which trimming or a wrong encoding would change.
    const QString password = QStringLiteral(" jelszó-ő1 ");
    addUser(QStringLiteral("csilla"), password, true);
    // The trimmed password must be refused and the full one accepted. The first would succeed if
    // blanks were ignored on both sides, the second would fail if the screen cut them before
    // sending.
    fill(QStringLiteral("csilla"), password.trimmed());
    submit();
    EXPECT_EQ(screen->errorText(), kWrong);
    fill(QStringLiteral("csilla"), password);
    // Makes sure that the simulated typing delivered the blanks and the "ő" before the sign-in is
    // judged.
    ASSERT_EQ(screen->passwordField()->text(), password);
    submit();
    ASSERT_TRUE(state->currentUser().has_value()) << screen->errorText().toStdString();
    EXPECT_EQ(state->currentUser()->username, QStringLiteral("csilla"));
}

TEST_F(LoginTest, TheEyeButtonShowsAndHidesThePassword) {
    QAction* reveal = screen->revealAction();
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Password);
    // The tooltip names what the next click will do, so it changes together with the echo mode.
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Megjelenítés"));
    reveal->trigger();
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Elrejtés"));
    reveal->trigger();
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Megjelenítés"));
}

TEST_F(LoginTest, TheModeRowFollowsTheNetworkState) {
    struct Case {
        const char* name;
        NetworkMode mode;
        std::optional<QString> url;
        std::optional<QString> serverName;
        const char* text;
        const char* institution;
    };
    const Case cases[] = {
        {"standalone", NetworkMode::Standalone, std::nullopt, std::nullopt, "Önálló gép mód", ""},
        {"main machine", NetworkMode::Server, std::nullopt, std::nullopt, "Főgép (Szerver) • Port: 9443", ""},
        {"workstation not paired", NetworkMode::Client, std::nullopt, std::nullopt, "Munkaállomás → nincs párosítva",
         ""},
        {"workstation paired", NetworkMode::Client, QStringLiteral("https://192.168.1.10:8765"),
         QStringLiteral("Napsugár Bölcsőde"), "Munkaállomás → https://192.168.1.10:8765", "Napsugár Bölcsőde"},
        {"workstation with a blank name", NetworkMode::Client, QStringLiteral("https://192.168.1.10:8765"),
         QStringLiteral("   "), "Munkaállomás → https://192.168.1.10:8765", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the current state and sets the mode, address and name in each round, so
        // nothing is carried over from the case before. The port is set throughout but appears in
        // the server text alone.
        NetworkRuntimeState network = controller->state();
        network.config.mode = c.mode;
        network.config.pairedServerUrl = c.url;
        network.config.pairedServerName = c.serverName;
        network.serverPort = 9443;
        controller->publishState(network);
        // Read right after publishing, without a wait: the labels have to follow within
        // publishState.
        EXPECT_EQ(screen->shownModeText(), QString::fromUtf8(c.text));
        // A server name made of blanks gives an empty text, the same as no name.
        EXPECT_EQ(screen->shownInstitutionText(), QString::fromUtf8(c.institution));
    }
}

TEST_F(LoginTest, TheNetworkButtonOpensTheSetupDialogAndCancelChangesNothing) {
    // Puts an error text on the screen first; it serves as the thing that cancelling must leave
    // alone.
    screen->signInButton()->click();
    ASSERT_EQ(screen->errorText(), kEmpty);
    screen->networkButton()->click();
    QDialog* dialog = waitForDialog(QStringLiteral("networkSetupDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* standalone = dialog->findChild<QPushButton*>(QStringLiteral("networkSegment0"));
    ASSERT_NE(standalone, nullptr);
    EXPECT_TRUE(standalone->isChecked());
    ASSERT_TRUE(clickDialogButton(dialog, QStringLiteral("networkCancel")));
    ASSERT_TRUE(waitUntil([&] { return openDialog(QStringLiteral("networkSetupDialog")) == nullptr; }));
    // Lets work queued by the closing dialog run, so that a late change would still be caught by
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->errorText(), kEmpty);
    EXPECT_EQ(controller->state().config.mode, NetworkMode::Standalone);
}
