/*
 * Exercises the cloud backup card of the settings page against a fake backup server, checking what
 * the user sees, what reaches the server and what is stored. A test writes its settings and
 * recovery key first, then mounts the screen or builds the whole shell, and waits for the card to
 * be filled before it touches a field. The server's replies come from backend.handler or from the
 * encrypted image in served, and backend.requests shows what was sent. Coroutines that need no
 * answer run to their end with runSync; those that stop at a dialog are started detached, so the
 * test can answer it while they are suspended. Pictures are saved along the way when
 * NIDORA_GRAB_DIR is set.
 */
#include "app_shell.h"
#include "core/backup/database_snapshot.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/utils/detached_task.h"
#include "features/settings/tabs/cloud_backup_card.h"
#include "features/settings/tabs/general_tab.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace nidora;
using namespace nidora::test;

namespace {

// The helpers look the widgets up anew on each call instead of keeping pointers, so they work with
// a screen that fills itself after mounting. They go through screen, so they must not be called
// once a test has reset it.
class CloudBackupCardTest : public SettingsFixture {
protected:
    // Gives null while the General tab is missing or is some other type of widget, which lets the
    // tests use it directly as a condition to wait for.
    CloudBackupCard* card() {
        auto* tab = qobject_cast<GeneralTab*>(screen->tabWidget(SettingsScreen::General));
        return tab ? tab->cloudCard() : nullptr;
    }
    // Dereferences the card without a check, so it may be called only after a wait has seen the
    // card. An unknown name gives null.
    QLineEdit* field(const char* name) { return card()->findChild<QLineEdit*>(QLatin1String(name)); }
    // Changes the switch on screen only; the stored setting stays as it was until a save, which
    // the short key test relies on.
    void turnOn() {
        auto* sw = card()->findChild<QCheckBox*>(QStringLiteral("cloudEnabledSwitch"));
        sw->setChecked(true);
    }
};

} // namespace

// The daily backup that the shell starts after sign-in runs while the card is already on screen.
TEST_F(CloudBackupCardTest, LastUploadLineFollowsTheAutomaticBackup) {
    // An upload takes two steps: a POST asks for an address, and the file then goes there with a
    // PUT. The signed address in the reply points back to this same fake server, so both steps are
    // answered here, and whatever else is asked gets a 404.
    backend.handler = [this](const FakeBackupBackend::Request& r) -> FakeBackupBackend::Response {
        if (r.method == "POST" && r.body.contains("backup_upload_url"))
            return {200, QByteArray(R"({"signed_url":")") + backend.base().toUtf8() +
                             R"(/up?token=t","file_name":"dev/napi.enc"})"};
        if (r.method == "PUT") return {200, "{}"};
        return {404, "{}"};
    };
    // Both the switch and the key must be stored before the shell exists, because the automatic
    // run starts with the shell and takes them from storage.
    setSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true"));
    runSync(state->cloudBackupService()->saveRecoveryKey(QStringLiteral("napi-kulcs-2026")));

    auto shell = std::make_unique<AppShell>(*state);
    shell->resize(1320, 820);
    shell->show();
    state->setSelectedNavIndex(7);
    // The page may appear some turns of the event loop after the navigation index changes, so the
    // cast is repeated until it succeeds.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SettingsScreen*>(shell->shownPage()) != nullptr; }));
    auto* page = qobject_cast<SettingsScreen*>(shell->shownPage());
    page->selectTab(SettingsScreen::General);
    // This label is kept from here on. The last check therefore demands that the very widget
    // already on screen changes its text, not that a page built later shows the right one.
    auto* line = page->findChild<QLabel*>(QStringLiteral("cloudLastUpload"));
    ASSERT_NE(line, nullptr);

    // The stored time and the label are waited for separately, since the label may follow a few
    // turns later. The expected text uses the card's own formatter on the stored value, so the
    // test does not depend on the clock or the time zone.
    ASSERT_TRUE(waitUntil([&] { return settings().contains(QStringLiteral("cloud_backup_last_at")); }));
    const QString expected = QStringLiteral("Utolsó felhős mentés: ") +
                             CloudBackupCard::formatTimestamp(settings().value(QStringLiteral("cloud_backup_last_at")));
    EXPECT_TRUE(waitUntil([&] { return line->text() == expected; })) << line->text().toStdString();
    // The shell was built on the fixture's state, so it is destroyed while that state still lives.
    shell.reset();
    flushDeletions();
}

// The key is measured after trimming: eight characters are typed, but only the five of abcde
// count, one short of the six required. The check has to come before the save, or a card switched
// on without a usable key would remain in the settings.
TEST_F(CloudBackupCardTest, ShortKeyStopsTheUploadBeforeAnythingIsSaved) {
    mount();
    // The card fills its fields from storage some time after mounting. Text typed before that
    // could be overwritten, so the test waits for the settings as well as for the card.
    ASSERT_TRUE(waitUntil([&] { return card() && state->appSettings().hasValue(); }));
    turnOn();
    field("cloudKeyField")->setText(QStringLiteral("  abcde "));
    runSync(card()->uploadNow());
    EXPECT_EQ(
        card()->errorText(),
        QStringLiteral("Előbb adj meg (vagy generálj) legalább 6 karakteres titkosítási / helyreállítási kulcsot!"));
    // The switch was on in the card, so a missing entry here proves that the refused upload did
    // not save the card's other values either.
    EXPECT_FALSE(settings().contains(QStringLiteral("cloud_backup_enabled")));
    EXPECT_TRUE(backend.requests.empty());
}

TEST_F(CloudBackupCardTest, WithoutConfigurationTheCardNamesTheFileAndItsMembers) {
    // Has to be set before mounting, because the card is built from what the state reports about
    // the configuration.
    cloudConfigured = false;
    setSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true"));
    mount();
    ASSERT_TRUE(waitUntil([&] { return card() && state->appSettings().hasValue(); }));
    // The hint shows the path with the platform's own separators, so the expected path is
    // converted in the same way.
    const QString file = QDir::toNativeSeparators(temp.dir.filePath(QStringLiteral("cloud_backup.json")));
    const QString members = QStringLiteral(
        "\"endpoint\" (a szolgáltatás https címe), \"credential_name\" és \"credential_value\" (a hozzáférési "
        "azonosító neve és értéke); nem kötelező: \"device_name\" (a gép neve) és \"device_id\" (ha üres, a program "
        "adja)");
    EXPECT_EQ(card()->findChild<QLabel*>(QStringLiteral("cloudConfigHint"))->text(),
              QStringLiteral("A felhős szolgáltatás elérése ebben a fájlban állítható be: ") + file +
                  QStringLiteral(" – tagjai: ") + members + QLatin1Char('.'));

    // Fourteen characters pass the length check, so the upload gets as far as the missing
    // configuration instead of stopping at the key.
    field("cloudKeyField")->setText(QStringLiteral("TITKOS-KULCS-1"));
    card()->findChild<QPushButton*>(QStringLiteral("cloudUploadButton"))->click();
    // Not being busy is not enough by itself, as that also holds before the click has had any
    // effect; the error text shows that the attempt is over.
    ASSERT_TRUE(waitUntil([&] { return !card()->isBusy() && !card()->errorText().isEmpty(); }));
    EXPECT_EQ(card()->errorText(),
              QStringLiteral("A felhős mentés nincs beállítva ezen a gépen (hiányzik a szolgáltatás címe vagy a "
                             "hozzáférési azonosító). Az alkalmazás adatmappájában lévő cloud_backup.json fájlban add "
                             "meg: ") +
                  members + QLatin1Char('.'));
    EXPECT_TRUE(card()->findChild<QLabel*>(QStringLiteral("cloudErrorBox"))->isVisible());
    EXPECT_TRUE(backend.requests.empty());

    // The automatic run's line, while this start lasts.
    auto* status = card()->findChild<QLabel*>(QStringLiteral("cloudAutoStatus"));
    EXPECT_FALSE(status->isVisible());
    const QString notice = QStringLiteral(
        "Az automatikus napi mentés kimaradt: a felhős mentés nincs beállítva ezen a gépen (cloud_backup.json).");
    // No event loop turn lies between this call and the checks below, so the card must take the
    // notice over at once, within the call.
    state->setCloudBackupNotice(notice);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), notice);
    // The pictures are for looking at only; no check depends on them.
    if (qEnvironmentVariableIsSet("NIDORA_GRAB_DIR")) {
        screen->resize(1366, 768);
        // The condition is false by design, which turns waitUntil into a pause of 300 ms with the
        // event loop running. Its result is of no interest.
        waitUntil([] { return false; }, 300); // let the layouts settle
        card()->grab().save(QDir(qEnvironmentVariable("NIDORA_GRAB_DIR")).filePath("cloud_not_configured.png"));
    }
}

TEST_F(CloudBackupCardTest, RetentionIsHeldToItsRangeOnlyWhenStored) {
    mount();
    ASSERT_TRUE(waitUntil([&] { return card() && state->appSettings().hasValue(); }));
    // The stored value is kept between 1 and 60: 0 is raised to 1 and 100 lowered to 60. Text that
    // is not a number becomes 14, and blanks around a number are dropped.
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"0", "1"}, {"100", "60"}, {"abc", "14"}, {" 7 ", "7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field("cloudRetentionField")->setText(QLatin1String(c.typed));
        runSync(card()->saveCloudSettings());
        EXPECT_EQ(settings().value(QStringLiteral("cloud_backup_retention")), QLatin1String(c.stored));
        // Saving corrects the stored value but leaves the field alone, so the user still sees 100
        // where 60 was stored, and the blanks around 7 stay too.
        EXPECT_EQ(field("cloudRetentionField")->text(), QLatin1String(c.typed));
    }
    // The newest audit entry comes first, so this one belongs to the last case and names 7;
    // reordering the cases would change it. The switch was not turned on, hence nem, while the
    // daily run counts as on although no setting for it was stored.
    EXPECT_EQ(audit().front().details, QStringLiteral("Engedélyezve: nem, automatikus napi: igen, megőrzés: 7 db"));
}

TEST_F(CloudBackupCardTest, GeneratedKeyIsShownAndTheStoredKeyIsFilledMasked) {
    runSync(state->cloudBackupService()->saveRecoveryKey(QStringLiteral("TAROLT-KULCS-1")));
    setSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true"));
    mount();
    // Waits for the key itself rather than for the settings, because the key is read separately.
    // The field returns its real text even while it shows masked characters.
    ASSERT_TRUE(
        waitUntil([&] { return card() && field("cloudKeyField")->text() == QStringLiteral("TAROLT-KULCS-1"); }));
    EXPECT_EQ(field("cloudKeyField")->echoMode(), QLineEdit::Password);
    card()->findChild<QPushButton*>(QStringLiteral("cloudGenerateKey"))->click();
    // A new key has to be readable, since the user must note it down to be able to restore later;
    // a key filled from storage stays masked.
    EXPECT_EQ(field("cloudKeyField")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field("cloudKeyField")->text().size(), 19);
    // Nothing stored until a save.
    EXPECT_EQ(runSync(state->cloudBackupService()->loadRecoveryKey(settings())), QStringLiteral("TAROLT-KULCS-1"));
}

TEST_F(CloudBackupCardTest, RestoreEndsTheProgramThroughTheCloseChannel) {
    // The backup holds another database.
    TempDatabase other;
    // A setting that exists only in the other database, so its content differs from that of the
    // running program.
    runSync(LocalNidoraRepository(other.db).saveSetting(QStringLiteral("probe"), QStringLiteral("restored")));
    // What the fake server hands out: the image of the other database, compressed and then
    // encrypted with this key. Only a restore that is given the same key can open it.
    served = runSync(BackupCrypto::compressAndEncrypt(runSync(DatabaseSnapshot::readImage(other.db)),
                                                      QStringLiteral("JO-KULCS-123")));
    setSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true"));
    mount();
    ASSERT_TRUE(waitUntil([&] { return card() && state->appSettings().hasValue(); }));
    runSync(card()->loadBackupsList());
    // Must stop the test on failure, because the steps below take the first item of the list.
    ASSERT_EQ(card()->items()->size(), 1u);

    // A wrong key: the program goes on with its database.
    startDetached(card()->restoreBackup(card()->items()->front()));
    QDialog* ask = waitForDialog(QStringLiteral("cloudRestoreDialog"));
    ASSERT_NE(ask, nullptr);
    // Escape does not close it.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(ask, &esc);
    EXPECT_TRUE(ask->isVisible());
    ask->findChild<QLineEdit*>(QStringLiteral("restoreKeyField"))->setText(QStringLiteral("ROSSZ-KULCS-1"));
    clickDialogButton(ask, QStringLiteral("startRestoreButton"));
    ASSERT_TRUE(waitUntil([&] { return !card()->isBusy() && !card()->errorText().isEmpty(); }, 15000));
    EXPECT_EQ(
        card()->errorText(),
        QStringLiteral("Visszaállítási hiba: Hibás titkosítási / helyreállítási kulcs vagy sérült mentési fájl."));
    // The other database has no such setting, so finding it shows that the failed attempt left the
    // program on its own data.
    EXPECT_EQ(settings().value(QStringLiteral("cloud_backup_enabled")), QStringLiteral("true"));

    // The right key; the director leaves the screen while it runs: the program still ends.
    flushDeletions();
    startDetached(card()->restoreBackup(card()->items()->front()));
    ask = waitForDialog(QStringLiteral("cloudRestoreDialog"));
    ASSERT_NE(ask, nullptr);
    ask->findChild<QLineEdit*>(QStringLiteral("restoreKeyField"))->setText(QStringLiteral("JO-KULCS-123"));
    clickDialogButton(ask, QStringLiteral("startRestoreButton"));
    // The screen may go only after the restore has really begun; otherwise the test would just be
    // dropping an unanswered question.
    ASSERT_TRUE(waitUntil([&] { return card()->isBusy(); }));
    // Destroys the card while its coroutine is still running. From here on only the close channel
    // and the file can be examined, as the helpers have no screen to search.
    screen.reset();
    ASSERT_TRUE(waitUntil([&] { return channel.closed; }, 15000));
    // The last message must be the forced close, which lets the program end without a card or a
    // dialog to confirm it.
    EXPECT_EQ(channel.sent.back(), std::string(WindowCloseChannel::kForceClose));
    EXPECT_TRUE(QFileInfo(temp.path()).exists());
}

TEST_F(CloudBackupCardTest, SuccessfulRestoreShowsTheSafetyCopyThenCloses) {
    TempDatabase other;
    served = runSync(BackupCrypto::compressAndEncrypt(runSync(DatabaseSnapshot::readImage(other.db)),
                                                      QStringLiteral("JO-KULCS-123")));
    setSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true"));
    mount();
    ASSERT_TRUE(waitUntil([&] { return card() && state->appSettings().hasValue(); }));
    runSync(card()->loadBackupsList());
    // The key typed on the card is offered again in the restore dialog, so the user need not enter
    // it twice.
    field("cloudKeyField")->setText(QStringLiteral("JO-KULCS-123"));
    startDetached(card()->restoreBackup(card()->items()->front()));
    QDialog* ask = waitForDialog(QStringLiteral("cloudRestoreDialog"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->findChild<QLineEdit*>(QStringLiteral("restoreKeyField"))->text(), QStringLiteral("JO-KULCS-123"));
    clickDialogButton(ask, QStringLiteral("startRestoreButton"));
    QDialog* done = waitForDialog(QStringLiteral("restoreDoneDialog"), 15000);
    ASSERT_NE(done, nullptr);
    // With the screen still there, the program waits for the user to read where the copy of the
    // old database went. Closing starts only with the button in that dialog.
    EXPECT_FALSE(channel.closed);
    EXPECT_TRUE(labelTexts(done).join('\n').contains(QStringLiteral("nidora_before_restore_")));
    clickDialogButton(done, QStringLiteral("closeProgramButton"));
    ASSERT_TRUE(waitUntil([&] { return channel.closed; }));
}

// The window counts as answering while no stretch without a turn of its event loop is longer. The
// address sanitizer makes widget work many times slower (a Release build stays under 35 ms here);
// the freezes this guards against lasted seconds to minutes.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kLongestStallMs = 2000;
#else
// The gaps are measured between ticks 5 ms apart, so 100 ms stands for about twenty missed ticks
// in a row.
constexpr qint64 kLongestStallMs = 100;
#endif

// A broken or hostile backend: a list of 10,000 backups, one named with 5,000 characters, and a
// failure whose error text is 900 KB. The window keeps answering and the page keeps its width.
TEST_F(CloudBackupCardTest, HugeRepliesNeitherFreezeTheWindowNorWidenThePage) {
    // The first entry has the awkward values: the long name, a negative size and no creation time.
    // The loop adds entries 1 to 9,999, which makes 10,000 in all.
    QByteArray longList = R"({"backups":[{"name":")" + QByteArray(5000, 'N') + R"(","path":"dev/long","size":-7})";
    for (int i = 1; i < 10000; ++i)
        longList += R"(,{"name":"m-)" + QByteArray::number(i) + R"(","path":"dev/)" + QByteArray::number(i) +
                    R"(","size":2048,"created_at":"2026-11-30T08:15:00Z"})";
    longList += "]}";
    const QByteArray hugeError = R"({"error":")" + QByteArray(900 * 1024, 'E') + R"("})";
    setSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true"));
    mount();
    screen->resize(1366, 768);
    ASSERT_TRUE(waitUntil([&] { return card() && state->appSettings().hasValue(); }));
    auto* listButton = card()->findChild<QPushButton*>(QStringLiteral("cloudListButton"));

    // The order matters. The failure must find the first list on screen to show that it is kept,
    // and the third case makes the card replace a full list, so that removing the old rows is
    // timed too.
    const struct {
        const char* name;
        int status;
        QByteArray body;
    } cases[] = {
        {"10,000 entries", 200, longList},
        {"900 KB error text", 500, hugeError},
        {"the long list again, over the one on screen", 200, longList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler holds a reference to the current case. That works because the table outlives
        // the loop, and the card is idle again before the next pass installs another handler.
        backend.handler = [&c](const FakeBackupBackend::Request&) -> FakeBackupBackend::Response {
            return {c.status, c.body};
        };
        // The longest stretch in which the event loop did not turn.
        QElapsedTimer sinceTick;
        // The ticker fires every 5 ms while the event loop turns. Work that blocks the loop delays
        // the next tick, and restart() then returns the length of that block. The clock is started
        // before the ticker because restart() needs a running clock.
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
        listButton->click();
        const int rows = kMaxListedBackups; // a failure keeps the list on screen
        ASSERT_TRUE(waitUntil([&] { return !card()->isBusy(); }, 20000));
        // Rows of a list that went are hidden at once and deleted a few at a time.
        auto shownRows = [&] {
            // Tests whether a row is hidden within the card, not whether it is scrolled into view;
            // rows below the visible part count as shown.
            QList<QWidget*> shown;
            for (QWidget* row : card()->findChildren<QWidget*>(QStringLiteral("cloudBackupRow")))
                if (row->isVisibleTo(card())) shown.push_back(row);
            return shown;
        };
        auto allRows = [&] { return card()->findChildren<QWidget*>(QStringLiteral("cloudBackupRow")).size(); };
        // Both counts must match: the shown rows are those of the new list, and the total proves
        // that the hidden ones are really gone. The cost of deleting them therefore falls inside
        // the measured time.
        ASSERT_TRUE(waitUntil([&] { return shownRows().size() == rows && allRows() == rows; }, 20000));
        waitUntil([] { return false; }, 300); // layouts and paints that follow
        ticker.stop();
        EXPECT_LT(longestGap, kLongestStallMs);

        auto* scroll = screen->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_LE(card()->width(), screen->width());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        if (c.status == 200) {
            ASSERT_EQ(card()->items()->size(), std::size_t(kMaxListedBackups));
            // Of 10,000 entries 500 are listed, so 9,500 are counted as left out.
            EXPECT_EQ(card()->omittedCount(), std::size_t(10000 - kMaxListedBackups));
            EXPECT_EQ(card()->findChild<QLabel*>(QStringLiteral("cloudListCut"))->text(),
                      QStringLiteral("A szerver 10000 mentést küldött; ebből az első 500 látható."));
            // The long name is elided; its row's button stays inside the window.
            QWidget* row = shownRows().front();
            auto* restore = row->findChild<QPushButton*>(QStringLiteral("cloudRestoreButton"));
            // The button's position is taken in window coordinates, so a row wider than the page
            // would push it past the right edge and fail the check.
            const int left = restore->mapTo(screen.get(), QPoint()).x();
            EXPECT_TRUE(left > 0 && left + restore->width() <= screen->width()) << left;
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("cloudBackupName"))->text().size() < 200, true);
            // The size of -7 from the reply is shown as unknown instead of as a number.
            EXPECT_EQ(card()->items()->front().sizeLabel(), QStringLiteral("ismeretlen méret"));
        } else {
            // The quoted text is cut to the limit with the ellipsis included: one character fewer
            // than the limit, then the sign itself.
            EXPECT_EQ(card()->errorText(), QString(kMaxQuotedReplyChars - 1, QLatin1Char('E')) + QChar(0x2026));
            EXPECT_TRUE(card()->findChild<QLabel*>(QStringLiteral("cloudErrorBox"))->isVisible());
        }
    }
}

// On a laptop screen the saved-settings notice lies over the card's buttons; a click on one in the
// notice's seconds still works. Through the shell, with clicks sent to the window as a user's are.
TEST_F(CloudBackupCardTest, ButtonsUnderTheSavedNoticeStillTakeClicks) {
    setSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true"));
    // The automatic run is switched off because the test later expects exactly one request; a
    // daily upload from the shell would add its own.
    setSetting(QStringLiteral("cloud_backup_auto_daily"), QStringLiteral("false"));
    runSync(state->cloudBackupService()->saveRecoveryKey(QStringLiteral("TAROLT-KULCS-1")));
    // Lists 600 backups, one with a very long name and 599 ordinary ones, so the list is cut here
    // too. Any other request fails with 900 KB of text, which is what the restore further down
    // meets.
    backend.handler = [](const FakeBackupBackend::Request& r) -> FakeBackupBackend::Response {
        if (r.method == "POST" && r.body.contains("backup_list")) {
            QByteArray list = R"({"backups":[{"name":")" + QByteArray(5000, 'N') + R"(","path":"a","size":4096})";
            for (int i = 1; i < 600; ++i)
                list += R"(,{"name":"dev/nidora_)" + QByteArray::number(20261201 + i) + R"(.sqlite.gz.enc","path":"p)" +
                        QByteArray::number(i) + R"(","size":)" + QByteArray::number(40000 + i) +
                        R"(,"created_at":"2026-11-30T08:15:00Z"})";
            return {200, list + "]}"};
        }
        return {500, R"({"error":")" + QByteArray(900 * 1024, 'E') + R"("})"};
    };
    const QString grabs = qEnvironmentVariable("NIDORA_GRAB_DIR");
    // With grabs (under a window manager): one maximized window on the screen as it is.
    std::vector<QSize> sizes{QSize(1366, 768), QSize(1280, 720)};
    if (!grabs.isEmpty()) sizes = {QGuiApplication::primaryScreen()->size()};
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.width());
        backend.requests.clear();
        auto shell = std::make_unique<AppShell>(*state);
        shell->resize(size);
        if (grabs.isEmpty())
            shell->show();
        else
            shell->showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell.get()));
        state->setSelectedNavIndex(7);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<SettingsScreen*>(shell->shownPage()) != nullptr; }));
        auto* page = qobject_cast<SettingsScreen*>(shell->shownPage());
        page->selectTab(SettingsScreen::General);
        auto* save = page->findChild<QPushButton*>(QStringLiteral("cloudSaveButton"));
        auto* list = page->findChild<QPushButton*>(QStringLiteral("cloudListButton"));
        ASSERT_TRUE(waitUntil([&] { return list && list->isVisible(); }));
        // Climbs from the button to the scroll area around it, because the page may hold more than
        // one.
        auto* scroll = save->parentWidget();
        while (scroll && !qobject_cast<QScrollArea*>(scroll)) scroll = scroll->parentWidget();
        ASSERT_NE(scroll, nullptr);
        // The buttons at the bottom of the window, where the notice shows.
        auto* area = static_cast<QScrollArea*>(scroll);
        waitUntil([] { return false; }, 200);
        // Without the 30, the button's lower edge would meet the lower edge of the view. For a
        // button at 900 that is 40 high, in a view of 600, the value is 370, and the edge lands at
        // 570, 30 above the bottom.
        area->verticalScrollBar()->setValue(save->mapTo(area->widget(), QPoint()).y() + save->height() -
                                            area->viewport()->height() + 30);
        waitUntil([] { return false; }, 100);

        // The click goes to the native window at a point, and Qt decides which widget lies there.
        // A click sent to the button itself would pass by a notice lying on top and prove nothing.
        auto clickInWindow = [&](QWidget* w) {
            QTest::mouseClick(shell->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              w->mapTo(shell.get(), w->rect().center()));
        };
        clickInWindow(save);
        SnackbarHost* host = SnackbarHost::of(shell.get());
        ASSERT_TRUE(
            waitUntil([&] { return host->currentMessage() == QStringLiteral("Felhős mentés beállításai mentve."); }));
        const QRect listInWindow(list->mapTo(shell.get(), QPoint()), list->size());
        // Guards the test itself: if the layout changes and the notice no longer covers the
        // button, the click below would succeed without testing anything.
        EXPECT_TRUE(host->geometry().intersects(listInWindow)) << "the notice should lie over the buttons here";
        if (!grabs.isEmpty())
            shell->screen()->grabWindow(0).save(
                QDir(grabs).filePath(QStringLiteral("cloud_notice_%1.png").arg(size.width())));

        clickInWindow(list);
        EXPECT_TRUE(host->isShowingMessage()) << "the click came within the notice's time";
        // One request in all: saving the settings sent nothing to the server, so this is the list
        // that the covered button asked for.
        ASSERT_TRUE(waitUntil([&] { return backend.requests.size() == 1u; }));
        EXPECT_TRUE(backend.requests[0].body.contains("backup_list"));
        auto* cardWidget = page->findChild<CloudBackupCard*>();
        ASSERT_TRUE(waitUntil([&] {
            return cardWidget->findChildren<QWidget*>(QStringLiteral("cloudBackupRow")).size() == kMaxListedBackups;
        }));
        EXPECT_LE(cardWidget->width(), shell->width());
        if (!grabs.isEmpty()) {
            area->ensureWidgetVisible(cardWidget->findChild<QWidget*>(QStringLiteral("cloudBackupRow")), 50, 200);
            waitUntil([] { return false; }, 300);
            shell->screen()->grabWindow(0).save(
                QDir(grabs).filePath(QStringLiteral("cloud_list_%1.png").arg(size.width())));
        }
        // A failure's 900 KB text, over the list.
        startDetached(cardWidget->restoreBackup(cardWidget->items()->front()));
        QDialog* ask = waitForDialog(QStringLiteral("cloudRestoreDialog"));
        ASSERT_NE(ask, nullptr);
        EXPECT_LE(ask->width(), shell->width());
        if (!grabs.isEmpty()) {
            waitUntil([] { return false; }, 300);
            shell->screen()->grabWindow(0).save(
                QDir(grabs).filePath(QStringLiteral("cloud_restore_ask_%1.png").arg(size.width())));
        }
        // No key is typed: the stored one has filled the card's field, and the dialog takes it
        // from there.
        clickDialogButton(ask, QStringLiteral("startRestoreButton"));
        ASSERT_TRUE(waitUntil([&] { return !cardWidget->isBusy() && !cardWidget->errorText().isEmpty(); }, 15000));
        EXPECT_LE(cardWidget->width(), shell->width());
        if (!grabs.isEmpty()) {
            area->ensureWidgetVisible(cardWidget->findChild<QLabel*>(QStringLiteral("cloudErrorBox")));
            waitUntil([] { return false; }, 300);
            shell->screen()->grabWindow(0).save(
                QDir(grabs).filePath(QStringLiteral("cloud_error_%1.png").arg(size.width())));
        }
        // The next size starts with a shell of its own, so this one and its widgets go first.
        shell.reset();
        flushDeletions();
    }
}
