/*
 * Takes the root widget from the login screen to the shell and back, over a temporary database, a
 * fake network controller and a fake window-close channel. The fixture builds a new root for each
 * test, signIn fills in the login form and waits for the shell, and the tests then read what the
 * root did: the controller's start-up count, the messages on the channel and which screen exists.
 * The close guard is reached through a static setter, so the fake channel has to be installed
 * before the root is built.
 */
#include "app_shell.h"
#include "core/providers/app_state.h"
#include "core/window/window_close_guard.h"
#include "features/auth/login_screen.h"
#include "nidora_app.h"

#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/fake_window_close_channel.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

struct RootTest : ::testing::Test {
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>();
    FakeWindowCloseChannel channel;
    std::unique_ptr<NidoraApp> root;

    void SetUp() override {
        WindowCloseGuard::setChannel(&channel);
        root = std::make_unique<NidoraApp>(std::make_unique<AppState>(temp.db, controller));
        root->resize(1320, 820);
        root->show();
    }
    void TearDown() override {
        // The root and its deferred deletions go while the channel is still installed, so whatever
        // the guard sends on the way out meets a live object.
        root.reset();
        flushDeletions();
        WindowCloseGuard::setChannel(nullptr);
    }

    void signIn(const QString& username, const QString& password) {
        LoginScreen* login = root->loginScreen();
        ASSERT_NE(login, nullptr);
        typeText(login->usernameField(), username);
        typeText(login->passwordField(), password);
        keyClick(login->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return root->shell() != nullptr; }));
    }
};

} // namespace

TEST_F(RootTest, StartsTheNetworkInTheBackgroundOnce) {
    EXPECT_NE(root->loginScreen(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return controller->startUpCalls == 1; }));
    signIn(QStringLiteral("admin"), kTestAdminPassword);
    // One more turn of the event loop lets a second start queued by the sign-in show up before the
    // count is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->startUpCalls, 1);
}

TEST_F(RootTest, EverySignInGetsAFreshShellAndSignOutAnEmptyLoginForm) {
    // Unguarded while the login screen is shown.
    EXPECT_TRUE(channel.sent.empty());

    signIn(QStringLiteral("admin"), kTestAdminPassword);
    // A QPointer turns null when its object is destroyed, which is how the test tells a deleted
    // shell from a merely hidden one.
    QPointer<AppShell> first = root->shell();
    EXPECT_EQ(root->loginScreen(), nullptr);
    EXPECT_EQ(first->shownPageIndex(), 0);
    EXPECT_EQ(channel.sent, std::vector<std::string>{"enableCloseGuard"});

    root->state().setSearchQuery(QStringLiteral("Nagy"));
    first->logoutButton()->click();
    ASSERT_TRUE(waitUntil([&] { return root->loginScreen() != nullptr; }));
    flushDeletions();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(channel.sent, (std::vector<std::string>{"enableCloseGuard", "disableCloseGuard"}));
    EXPECT_TRUE(root->loginScreen()->usernameField()->text().isEmpty());
    EXPECT_TRUE(root->loginScreen()->passwordField()->text().isEmpty());
    EXPECT_TRUE(root->loginScreen()->errorText().isEmpty());
    EXPECT_EQ(root->state().searchQuery(), QStringLiteral("Nagy"));
    // With the login screen shown the window closes without asking.
    EXPECT_TRUE(channel.requestClose());

    // Puts the fake back to an open window for the second round. The count of 2 below is the first
    // sign-in plus this one.
    channel.closed = false;
    signIn(QStringLiteral("admin"), kTestAdminPassword);
    EXPECT_EQ(channel.count(WindowCloseChannel::kEnableCloseGuard), 2);
    EXPECT_TRUE(channel.guarded);
}

TEST_F(RootTest, ACloseRequestWhileSignedInReachesTheShell) {
    signIn(QStringLiteral("admin"), kTestAdminPassword);
    EXPECT_FALSE(channel.requestClose());
    QDialog* dialog = waitForDialog(QStringLiteral("exitConfirmDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(channel.closed);
    ASSERT_TRUE(clickDialogButton(dialog, QStringLiteral("confirmExitButton")));
    EXPECT_TRUE(waitUntil([&] { return channel.closed; }));
}
