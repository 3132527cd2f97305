/*
 * Builds a working settings screen around a temporary database and swaps its outside contacts for
 * replacements the tests control. SetUp installs the process-wide replacements first, then creates
 * the application state and signs in; a test adjusts settings or answers and calls mount() to
 * build the screen. The replacements read the fixture's fields when they are called, so a test can
 * change an answer between two clicks. TearDown takes things apart in the opposite direction,
 * screen before state, and clears the process-wide hooks, which would otherwise point into a
 * destroyed fixture.
 */
#pragma once

#include "core/backup/backup_crypto.h"
#include "core/backup/cloud_backup_service.h"
#include "core/backup/fake_backup_backend.h"
#include "core/backup/key_file_protector.h"
#include "core/providers/app_state.h"
#include "core/utils/document_environment.h"
#include "core/widgets/open_file_chooser.h"
#include "core/widgets/save_file_chooser.h"
#include "core/widgets/snackbar.h"
#include "core/window/window_close_guard.h"
#include "features/settings/settings_screen.h"
#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/fake_window_close_channel.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace nidora::test {

// The settings screen over a real database, signed in as the seeded director, with the file
// dialogs, the file manager, the application-data folder and the cloud backend replaced.
class SettingsFixture : public ::testing::Test {
protected:
    TempDatabase temp;
    QTemporaryDir keys;
    QTemporaryDir data; // the application-data folder (attached templates)
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>();
    FakeWindowCloseChannel channel;
    FakeBackupBackend backend;
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsScreen> screen;
    // An empty optional stands for a cancelled dialog and is the starting value.
    std::optional<QString> chosenPath; // what the save dialog answers
    std::vector<QString> openedFolders;
    QByteArray served;           // the container the backend's GET gives
    bool cloudConfigured = true; // false: as without cloud_backup.json

    void SetUp() override {
        WindowCloseGuard::setChannel(&channel);
        DocumentEnvironment::setDataRoot(data.path());
        CloudBackupEnvironment env;
        env.protector = std::make_shared<KeyFileProtector>(keys.filePath(QStringLiteral("key.bin")));
        env.extraTrustedCertificates = {backend.certificate()};
        // The flag is read on each call, not when the environment is installed. With
        // cloudConfigured false the configuration comes back with its default fields.
        env.loadConfig = [this] {
            CloudBackupConfig c;
            if (!cloudConfigured) return c;
            c.endpoint = backend.endpoint();
            c.credentialName = QStringLiteral("install_key");
            c.credentialValue = QStringLiteral("CRED");
            c.deviceId = QStringLiteral("dev");
            c.deviceName = QStringLiteral("Windows PC");
            return c;
        };
        CloudBackupService::setDefaultEnvironmentForTesting(env);
        SaveFileChooser::setForTesting(
            [this](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> { co_return chosenPath; });
        // Checked from top to bottom: a listing gives one backup, a download request gives a URL
        // on this same backend, and the GET that follows it receives served. Everything else gets
        // 404. A test that needs other behaviour assigns its own handler after SetUp.
        backend.handler = [this](const FakeBackupBackend::Request& r) -> FakeBackupBackend::Response {
            if (r.method == "POST" && r.body.contains("backup_list"))
                return {200, R"({"backups":[{"name":"mentes-1.enc","path":"dev/1","size":2048,)"
                             R"("created_at":"2026-11-30T08:15:00Z"}]})"};
            if (r.method == "POST" && r.body.contains("backup_download_url"))
                return {200, QByteArray(R"({"signed_url":")") + backend.base().toUtf8() + R"(/dl?token=t"})"};
            if (r.method == "GET") return {200, served};
            return {404, "{}"};
        };
        state = std::make_unique<AppState>(temp.db, controller);
        state->setCurrentUser(runSync(state->authRepository()->signIn(QStringLiteral("admin"), kTestAdminPassword)));
    }

    void TearDown() override {
        // The screen holds a reference to *state, so it has to go first, together with its
        // deferred deletions.
        screen.reset();
        flushDeletions();
        // A test that stops at a failed assertion can leave its dialog open; such dialogs are
        // removed while the state still exists.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        state.reset();
        SaveFileChooser::setForTesting({});
        OpenFileChooser::setForTesting({});
        DocumentEnvironment::setDataRoot({});
        CloudBackupService::setDefaultEnvironmentForTesting(std::nullopt);
        WindowCloseGuard::setChannel(nullptr);
    }

    // Calling it again replaces the screen. Settings and the current user should be in place
    // beforehand if the first display is to show them. The folder opener is set before the screen
    // is shown, so no click reaches a real file manager.
    SettingsScreen& mount(int tab = SettingsScreen::General) {
        screen = std::make_unique<SettingsScreen>(*state);
        screen->setFolderOpener([this](const QString& folder) { openedFolders.push_back(folder); });
        screen->resize(1100, 900);
        screen->show();
        screen->selectTab(tab);
        return *screen;
    }

    template <class W>
    W* find(const QString& name) const {
        return screen->findChild<W*>(name);
    }

    // Writes through the repository and returns when the write is done. It does not bump the
    // refresh tick; a test that wants a mounted screen to reload does that itself.
    void setSetting(const QString& key, const QString& value) {
        runSync(state->nidoraRepository()->saveSetting(key, value));
    }
    SettingsMap settings() { return runSync(state->nidoraRepository()->getSettings()); }
    // Tests take front() as the latest entry.
    std::vector<db::AuditLog> audit() { return runSync(state->authRepository()->listAuditLogs()); }
    // Gives an empty string both when there is no snackbar host and when no message is showing.
    QString snackbar() const {
        SnackbarHost* host = SnackbarHost::of(screen.get());
        return host ? host->currentMessage() : QString();
    }
};

} // namespace nidora::test
