/*
 * Runs the whole start sequence against a private data folder and checks how it ends: with a root
 * window and code 0, or with a dialog and a failure, cancel or already-running code. The start is
 * a coroutine, so start() sets it off and returns, the test answers the dialogs while the event
 * loop turns, and finished() waits until the code has arrived in result. Two environment variables
 * decide where the data lives and whether an installation password exists, so the fixture replaces
 * them before a test and puts them back afterwards.
 */
#include "app_shell.h"
#include "core/auth/password_hasher.h"
#include "core/config/initial_admin_password.h"
#include "core/config/instance_lock.h"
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
#include "support/file_modes.h"
#include "support/old_schema_file.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <functional>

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
    // Parent under which the start builds the root. The tests that loop over cases replace it for
    // each case, so that a root of the case before can't be found by mistake.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // Empty while the start is still running. The coroutine writes to it through a reference, so
    // it has to outlive the run.
    std::optional<int> result;

    void SetUp() override {
        // For an unset variable qgetenv gives a null array, for one set to an empty text a
        // non-null one. restore() relies on this difference to unset the first and set the second
        // again.
        savedDataHome = qgetenv("XDG_DATA_HOME");
        savedPassword = qgetenv(InitialAdminPassword::envVariable);
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        qunsetenv(InitialAdminPassword::envVariable);
    }
    void TearDown() override {
        // The host and the root inside it go while the channel and the private folder are still in
        // force. If the environment were put back first, late work of the root could resolve its
        // paths in the user's real data folder.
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

    // A static function with parameters and no captures: the coroutine frame keeps its own copies
    // of the two pointers, while the captures of a lambda would be gone once start() has returned.
    // Only out refers to outside storage.
    static QCoro::Task<void> drive(QWidget* host, WindowCloseChannel* channel, std::optional<int>& out) {
        out = co_await startApplication(host, channel);
    }
    // Starts the sequence without waiting for it; dialogs are answered by the test meanwhile.
    void start() {
        // A QCoro task runs at once up to its first suspension and goes on after the task object
        // is gone, so dropping it at the end of start() doesn't stop the sequence.
        auto task = drive(host.get(), &channel, result);
        Q_UNUSED(task);
    }
    bool finished() {
        return waitUntil([&] { return result.has_value(); });
    }

    // Searches the children of the host and gives null when the start ended without building a
    // root.
    NidoraApp* root() const { return host->findChild<NidoraApp*>(); }
};

// Clears first, so the field ends up holding the given text alone, whatever stood there before.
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
        // Both cases use the same data folder, so what the first one left has to go before the
        // second puts a folder at the file's path.
        QDir(dataFolder()).removeRecursively();
        QDir().mkpath(dataFolder());
        if (c.asFolder) {
            ASSERT_TRUE(QDir().mkpath(databaseFile()));
        } else {
            QFile file(databaseFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // SQLite takes an empty file for a new database, so the file needs content. These 4096
            // bytes are longer than the 100-byte header and don't begin with its signature, which
            // makes the file a foreign one.
            file.write(QByteArray(4096, 'x'));
        }
        result.reset();
        host = std::make_unique<QWidget>();

        ::testing::internal::CaptureStderr();
        start();
        QDialog* box = waitForDialog(QStringLiteral("startupErrorBox"));
        // The capture ends before the first ASSERT below can leave the test. GoogleTest allows one
        // capture of a stream at a time, so one left open would break the next.
        const std::string printed = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(box, nullptr);
        auto* message = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->icon(), QMessageBox::Critical);
        EXPECT_EQ(message->text(), QStringLiteral("Az adatbázis nem nyitható meg."));
        const QString details = message->informativeText();
        EXPECT_TRUE(details.startsWith(QStringLiteral("Ok: ") + QString::fromUtf8(c.cause))) << details.toStdString();
        EXPECT_TRUE(details.contains(QStringLiteral("Fájl: ") + QDir::toNativeSeparators(databaseFile())));
        // SQLite's own words only as a detail line, never as the cause.
        EXPECT_TRUE(details.contains(QStringLiteral("\nRészletek: "))) << details.toStdString();
        EXPECT_NE(printed.find("Az adatbázis nem nyitható meg."), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.cause), std::string::npos) << printed;
        EXPECT_FALSE(result.has_value()); // waits for the user to read it

        message->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(finished());
        EXPECT_EQ(*result, kStartupFailedCode);
        EXPECT_EQ(root(), nullptr);
        // Neither a root nor a layout: the failed start put nothing into the host window.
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
    // The password question comes before the database is created. A cancelled start therefore
    // leaves no file that the next one would take for an existing database.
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
    // Hidden files and subfolders are searched too. The program is still running here, so a
    // write-ahead log, if there is one, is read along with the database file.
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
    // Looks without waiting, which is enough because the start has already ended.
    EXPECT_EQ(openDialog(QStringLiteral("firstStartDialog")), nullptr);
    ASSERT_NE(root(), nullptr);
    EXPECT_NE(root()->loginScreen(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
}

TEST_F(StartupTest, AnExistingDatabaseNeedsNoPassword) {
    {
        qputenv(InitialAdminPassword::envVariable, "Telepito-jelszo-1");
        // The password has to be configured while the database is first set up, since the
        // administrator account is made with it. The block then closes the database and the
        // variable is removed, so start() meets a finished file and no password source.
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
    // Five characters are refused and six accepted. The length is asked of the first field:
    // "abcdef" with an empty repeat counts as a mismatch, not as too short. The last row has
    // accented letters, six characters in nine UTF-8 bytes, and must pass.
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
        // Makes sure that typing lost no accented letter, as a dropped one would make the row test
        // a different password.
        ASSERT_EQ(dialog.passwordField()->text(), QString::fromUtf8(c.password));
        ASSERT_TRUE(clickDialogButton(&dialog, QStringLiteral("firstStartAccept")));
        const bool accepted = *c.error == '\0';
        EXPECT_EQ(dialog.errorText(), QString::fromUtf8(c.error));
        EXPECT_EQ(dialog.isVisible(), !accepted);
        // A QDialog that has not been finished already reports Rejected, so for a refused password
        // this only says that the dialog was not accepted. That it stays open is what the
        // visibility check shows.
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
    // Closing writes the buffered text to disk before the start reads the file. The same object is
    // opened again at the end to read what the program saved.
    file.close();
    start();
    ASSERT_TRUE(finished());
    ASSERT_NE(root(), nullptr);
    const NetworkConfig& config = root()->state().networkController().state().config;
    EXPECT_EQ(config.serverId, QStringLiteral("srv-7"));
    EXPECT_EQ(config.serverPort, 9100);
    // The file holds the five-digit PIN 12345, and six characters are expected after loading. The
    // new value isn't known beforehand, so the saved file is compared with the one in memory.
    EXPECT_EQ(config.pairingPin.size(), 6); // repaired and saved again
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(config.pairingPin.toUtf8()));
}

namespace {

// A database made by this program, closed again.
void createDatabase(const QString& path) {
    // The function passed in supplies the administrator's password while the file is set up. The
    // cases that start from such a file expect "Elso-Jelszo-1" to verify afterwards.
    AppDatabase db(path, [] { return std::optional<QString>(QStringLiteral("Elso-Jelszo-1")); });
    runSync(db.run([](db::SqlConnection& c) { return c.scalarInt(QStringLiteral("SELECT 1")); }));
}

// A file that is missing or can't be opened gives an empty array, so two equal results can also
// mean that there was no file either time.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_TRUE(setMode(path, mode));
}

// A lock file as a program that has since died left it.
void writeStaleLock(const QString& folder) {
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(gone.waitForStarted());
    // Read while the process is running, because QProcess reports 0 once it has finished. Waiting
    // for the end then makes this the number of a process that did exist and is gone.
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    // The program name and the host name are the current ones, so the dead process number is what
    // marks the lock as stale.
    writeFile(QDir(folder).filePath(QLatin1String(InstanceLock::fileName)),
              QByteArray::number(pid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
                  QSysInfo::machineHostName().toUtf8() + "\n",
              0600);
}

} // namespace

TEST_F(StartupTest, PreparedDataFoldersStartOrStopAsTheyShould) {
    const QString installerPassword = QStringLiteral("Telepito-Jelszo-7");
    const QString typedPassword = QStringLiteral("Gepelt-Jelszo-7");
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const QString& file)> prepare;
        const char* dialogIntro; // a part of the first-start dialog's text; null: no dialog
        const char* headline;    // the error box's first line, before the path; null: no box
        bool headlineNamesFile;  // the path after the headline: the database file, else the folder
        int code;
        // The start takes rights away from group and others but gives the owner none back: 0755
        // becomes 0700 and 0644 becomes 0600, while a read-only 0444 ends as 0400 and 0555 as
        // 0500.
        mode_t folderMode, fileMode; // after the start; 0: not checked
        const char* adminPassword;   // the password the "admin" account has afterwards
        bool installerFileLeft;
    };
    const QByteArray installerBytes = installerPassword.toUtf8() + "\n";
    const Case cases[] = {
        {"read-only file",
         [](const QString&, const QString& f) {
             createDatabase(f);
             setMode(f, 0444);
         },
         nullptr, "Az adatbázisfájl nem írható: ", true, kStartupFailedCode, 0700, 0400, "Elso-Jelszo-1", false},
        {"read-only folder",
         [](const QString& d, const QString& f) {
             // The folder loses its write right last, because the database has to be created in it
             // first.
             createDatabase(f);
             setMode(f, 0600);
             setMode(d, 0555);
         },
         nullptr, "Az adatmappa nem írható: ", false, kStartupFailedCode, 0500, 0600, "Elso-Jelszo-1", false},
        {"version 1 without a password", [](const QString&, const QString& f) { buildOldFile(f, 1); },
         "frissíti a gépen lévő adatbázist", nullptr, false, 0, 0700, 0600, "Gepelt-Jelszo-7", false},
        {"folder 0755, file 0644",
         [](const QString& d, const QString& f) {
             createDatabase(f);
             setMode(f, 0644);
             setMode(d, 0755);
         },
         nullptr, nullptr, false, 0, 0700, 0600, "Elso-Jelszo-1", false},
        {"installer file 0600",
         [&](const QString& d, const QString&) {
             // Readable by the owner alone, so the password in it is used without a dialog, and
             // the file is gone after the start.
             writeFile(QDir(d).filePath(QLatin1String(InitialAdminPassword::fileName)), installerBytes, 0600);
         },
         nullptr, nullptr, false, 0, 0700, 0600, "Telepito-Jelszo-7", false},
        {"installer file 0644",
         [&](const QString& d, const QString&) {
             // The same content, but readable by others: the password is not used, a warning is
             // printed, the file stays and the dialog asks for a password instead.
             writeFile(QDir(d).filePath(QLatin1String(InitialAdminPassword::fileName)), installerBytes, 0644);
         },
         "most indul először", nullptr, false, 0, 0700, 0600, "Gepelt-Jelszo-7", true},
        {"stale lock of a dead program",
         [](const QString& d, const QString& f) {
             createDatabase(f);
             writeStaleLock(d);
         },
         nullptr, nullptr, false, 0, 0700, 0600, "Elso-Jelszo-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitialAdminPassword::supply(QString()); // nothing left over from an earlier dialog
        setMode(dataFolder(), 0700);
        QDir(dataFolder()).removeRecursively();
        // Asked for again after the removal. The installer-file cases write into the folder
        // without creating it, so they rely on this call to bring it back.
        const QString folder = dataFolder();
        const QString file = databaseFile();
        const QString installerFile = QDir(folder).filePath(QLatin1String(InitialAdminPassword::fileName));
        c.prepare(folder, file);
        const QByteArray before = bytesOf(file);
        result.reset();
        host = std::make_unique<QWidget>();

        std::string printed;
        {
            // Root passes the permission checks, so the read-only cases would start normally for
            // it. The object lives only as long as this block, and the checks after it run with
            // the test's own rights.
            nidora::test::ModesApplyToRoot modes; // as an ordinary account, also when run as root
            ::testing::internal::CaptureStderr();
            start();
            if (c.dialogIntro) {
                auto* dialog = qobject_cast<FirstStartDialog*>(waitForDialog(QStringLiteral("firstStartDialog")));
                ASSERT_NE(dialog, nullptr);
                EXPECT_TRUE(dialog->introText().contains(QString::fromUtf8(c.dialogIntro)))
                    << dialog->introText().toStdString();
                typeInto(dialog->passwordField(), typedPassword);
                typeInto(dialog->repeatField(), typedPassword);
                ASSERT_TRUE(clickDialogButton(dialog, QStringLiteral("firstStartAccept")));
            }
            if (c.headline) {
                auto* box = qobject_cast<QMessageBox*>(waitForDialog(QStringLiteral("startupErrorBox")));
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), QString::fromUtf8(c.headline) +
                                           QDir::toNativeSeparators(c.headlineNamesFile ? file : folder));
                box->button(QMessageBox::Ok)->click();
            }
            // Waiting first gets everything printed up to the end into the capture, and asserting
            // last closes the capture even when the start didn't finish.
            const bool done = finished();
            printed = ::testing::internal::GetCapturedStderr();
            ASSERT_TRUE(done);
        }
        EXPECT_EQ(*result, c.code);
        EXPECT_EQ(root() != nullptr, c.code == 0);
        EXPECT_EQ(openDialog(QStringLiteral("firstStartDialog")), nullptr);
        if (c.folderMode) {
            EXPECT_EQ(nidora::test::modeOf(folder), c.folderMode);
        }
        if (c.fileMode) {
            EXPECT_EQ(nidora::test::modeOf(file), c.fileMode);
        }
        EXPECT_EQ(QFile::exists(installerFile), c.installerFileLeft);
        if (c.installerFileLeft) {
            EXPECT_NE(printed.find("mások is olvashatják"), std::string::npos) << printed;
        }

        if (c.code != 0) {
            // Stopped without writing: the bytes as prepared, and no side file of this run left.
            EXPECT_EQ(bytesOf(file), before);
            for (const char* side : {"-wal", "-shm", "-journal"})
                EXPECT_FALSE(QFile::exists(file + QLatin1String(side))) << side;
            // A start that stops on an error also gives its lock back, otherwise the next one
            // would find a lock file in the way.
            EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QLatin1String(InstanceLock::fileName))));
        } else {
            // Running: the side files are the owner's only as well.
            for (const char* side : {"-wal", "-shm"}) {
                if (QFile::exists(file + QLatin1String(side))) {
                    EXPECT_EQ(nidora::test::modeOf(file + QLatin1String(side)), 0600u) << side;
                }
            }
        }
        // Reads the file through a separate SQLite handle, past the program's own database class.
        // For the version 1 file the 4 shows that the upgrade ran; the files made by
        // createDatabase had it from the beginning.
        nidora::test::RawFile raw(file);
        EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA user_version")), 4);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw.db, "SELECT password_hash FROM users WHERE username = 'admin'", -1, &st, nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied
        // into a QString first.
        const QString hash = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        // Which password verifies tells where the account got it: from the run that made the file,
        // from the installer file or from the dialog.
        EXPECT_TRUE(PasswordHasher::verifyPassword(QString::fromUtf8(c.adminPassword), hash));

        // Ends the running program before the next case deletes its folder.
        host.reset();
        flushDeletions();
        // Entries can't be deleted from a folder the owner may not write to. A case that ends at
        // 0500 would block both the next removal and the clean-up of the temporary home.
        setMode(folder, 0700);
    }
}

TEST_F(StartupTest, ASecondProgramOnTheSameFolderIsRefusedAndTheFirstGoesOn) {
    qputenv(InitialAdminPassword::envVariable, "Telepito-jelszo-1");
    // The image of a restore killed in an earlier run goes once the lock is held; the one the
    // second program finds may be the first one's restore at work and stays.
    const QString leftover = QDir(dataFolder()).filePath(QStringLiteral(".nidora.sqlite.restore-0123.tmp"));
    writeFile(leftover, QByteArray(4096, 'x'), 0644);
    start();
    ASSERT_TRUE(finished());
    ASSERT_EQ(*result, 0);
    NidoraApp* first = root();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(QFile::exists(leftover));
    // Put back under the same name now that the first program runs. It is part of filesBefore, so
    // the comparison of the two lists shows both that it stayed and that the second start added
    // nothing.
    writeFile(leftover, QByteArray(4096, 'x'), 0644);
    const QStringList filesBefore = QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden);
    const QByteArray lockBefore = bytesOf(QDir(dataFolder()).filePath(QLatin1String(InstanceLock::fileName)));
    ASSERT_FALSE(lockBefore.isEmpty());

    QWidget secondHost;
    std::optional<int> second;
    // Calls drive directly with its own host and result, as start() would use those of the first
    // program. Both run in this one process, so the refusal can't rest on a different process
    // number.
    auto task = drive(&secondHost, &channel, second);
    Q_UNUSED(task);
    auto* box = qobject_cast<QMessageBox*>(waitForDialog(QStringLiteral("startupErrorBox")));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("A program már fut ezen a gépen (ugyanazzal az adatmappával)."));
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_EQ(*second, kAlreadyRunningCode);
    EXPECT_EQ(secondHost.findChild<NidoraApp*>(), nullptr);
    EXPECT_EQ(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    EXPECT_EQ(bytesOf(QDir(dataFolder()).filePath(QLatin1String(InstanceLock::fileName))), lockBefore);

    // The first one still signs in.
    LoginScreen* login = first->loginScreen();
    ASSERT_NE(login, nullptr);
    typeText(login->usernameField(), QStringLiteral("admin"));
    typeText(login->passwordField(), QStringLiteral("Telepito-jelszo-1"));
    login->signInButton()->click();
    ASSERT_TRUE(waitUntil([&] { return first->shell() != nullptr; })) << login->errorText().toStdString();
}
