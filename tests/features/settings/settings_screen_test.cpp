/*
 * Exercises the settings screen from the outside: who may see it, how the institution fields and
 * the saved settings stay in step, how the network mode changes the cards, and how local backup
 * and nursery editing behave. Each test prepares the database or the user, mounts the screen, acts
 * through widgets or a tab's task, and waits for a visible effect such as a snackbar. It then
 * reads settings, rows and audit entries back from the repositories, so a correct message with a
 * wrong write still fails. Cases in a table share one mounted screen or one database, so each must
 * leave it ready for the next.
 */
#include "core/database/app_database.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/utils/detached_task.h"
#include "features/settings/tabs/general_tab.h"
#include "features/settings/tabs/nurseries_tab.h"
#include "settings_fixture.h"
#include "support/ui/widget_input.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

using namespace nidora;
using namespace nidora::test;

namespace {
class SettingsScreenTest : public SettingsFixture {};
} // namespace

TEST_F(SettingsScreenTest, OnlyDirectorsSeeTheTabs) {
    const struct {
        const char* name;
        // No role means nobody is signed in, which must be refused just like a signed-in user
        // without the director role.
        std::optional<UserRole> role;
    } cases[] = {{"clerk", UserRole::Clerk}, {"viewer", UserRole::Viewer}, {"nobody", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<AuthenticatedUser> user;
        if (c.role) user = AuthenticatedUser{QStringLiteral("u"), QStringLiteral("u"), QStringLiteral("U"), *c.role};
        // Replaces the director signed in by SetUp, and has to come before mount() so the screen
        // is built for this user.
        state->setCurrentUser(user);
        mount();
        EXPECT_TRUE(find<QLabel>(QStringLiteral("settingsRefusal"))->isVisible());
        EXPECT_FALSE(find<QWidget>(QStringLiteral("settingsTabs"))->isVisible());
        // The refusal does more than hide the tabs: the General tab has not been created at all.
        EXPECT_EQ(screen->tabWidget(SettingsScreen::General), nullptr);
    }
}

TEST_F(SettingsScreenTest, InstitutionFieldsAreFilledOnceAndSavedTrimmed) {
    setSetting(QStringLiteral("institution_name"), QStringLiteral("Napsugár Bölcsőde"));
    mount();
    auto* name = find<QLineEdit>(QStringLiteral("institutionName"));
    auto* vat = find<QLineEdit>(QStringLiteral("vatRate"));
    ASSERT_TRUE(waitUntil([&] { return name->text() == QStringLiteral("Napsugár Bölcsőde"); }));
    // The test saves no rate itself; 27 is what the field shows beforehand.
    EXPECT_EQ(vat->text(), QStringLiteral("27"));

    // Settings saved elsewhere arrive while the director types: the fields keep the typing.
    name->setText(QStringLiteral("  Szivárvány Bölcsőde  "));
    // An emptied field counts as an edit, so the save below has to store the empty text.
    vat->clear();
    setSetting(QStringLiteral("institution_name"), QStringLiteral("Máshol mentve"));
    state->dataRefreshTick().bump();
    // The reload has to finish and its signals be delivered before the check, or the typed text
    // would survive simply because nothing had arrived yet.
    waitUntil([&] { return !state->appSettings().isLoading(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(name->text(), QStringLiteral("  Szivárvány Bölcsőde  "));

    find<QPushButton>(QStringLiteral("saveInstitutionButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return snackbar() == QStringLiteral("Beállítások mentve."); }));
    const SettingsMap s = settings();
    EXPECT_EQ(s.value(QStringLiteral("institution_name")), QStringLiteral("Szivárvány Bölcsőde"));
    EXPECT_EQ(s.value(QStringLiteral("vat_rate_percent"), QStringLiteral("<none>")), QString());
    const auto log = audit();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().details, QStringLiteral("Intézményi fejléc és ÁFA (%) frissítve"));
    EXPECT_EQ(log.front().entityLabel, QStringLiteral("Intézményi adatok"));
}

// The page lives for the whole sign-in while another workstation writes to the same database.
TEST_F(SettingsScreenTest, UntouchedFieldsFollowNewerSettingsAndSaveWritesOnlyTheChangedOnes) {
    setSetting(QStringLiteral("institution_name"), QStringLiteral("Napsugár Bölcsőde"));
    mount();
    auto* name = find<QLineEdit>(QStringLiteral("institutionName"));
    ASSERT_TRUE(waitUntil([&] { return name->text() == QStringLiteral("Napsugár Bölcsőde"); }));
    // A second connection to the same file plays the other workstation. What it writes does not
    // pass through this screen's state, so the screen learns of it only by reading again.
    auto otherDatabase = std::make_shared<AppDatabase>(temp.path(), [] { return std::optional<QString>(); });
    LocalNidoraRepository elsewhere(otherDatabase);
    auto writeElsewhere = [&](const char* value, const QString& key = QStringLiteral("institution_name")) {
        runSync(elsewhere.saveSetting(key, QString::fromUtf8(value)));
    };

    // Each way of returning to the page must trigger a new read. Every case writes a different
    // name, so a value left over from the case before cannot satisfy the wait.
    const struct {
        const char* way;
        std::function<void()> comeBack;
        const char* name;
    } cases[] = {
        {"the page shown again",
         [&] {
             screen->hide();
             screen->show();
         },
         "Szivárvány Bölcsőde"},
        {"the tab chosen again",
         [&] {
             screen->selectTab(SettingsScreen::Nurseries);
             screen->selectTab(SettingsScreen::General);
         },
         "Pitypang Bölcsőde"},
        {"a refresh tick", [&] { state->dataRefreshTick().bump(); }, "Csillag Bölcsőde"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        writeElsewhere(c.name);
        c.comeBack();
        EXPECT_TRUE(waitUntil([&] { return name->text() == QString::fromUtf8(c.name); })) << name->text().toStdString();
    }

    // Written elsewhere and not yet read here: saving the address leaves both as written.
    writeElsewhere("Máshol mentve");
    // At this point the name field still shows "Csillag Bölcsőde" while the database holds "Máshol
    // mentve", and the rate differs in the same way. Saving every field would put the old values
    // back; writing just the edited address keeps both.
    writeElsewhere("5", QStringLiteral("vat_rate_percent"));
    auto* address = find<QLineEdit>(QStringLiteral("institutionAddress"));
    click(address);
    typeText(address, QStringLiteral("Pécs, Fő utca 1."));
    click(find<QPushButton>(QStringLiteral("saveInstitutionButton")));
    ASSERT_TRUE(waitUntil([&] { return snackbar() == QStringLiteral("Beállítások mentve."); }));
    const SettingsMap s = settings();
    EXPECT_EQ(s.value(QStringLiteral("institution_name")), QStringLiteral("Máshol mentve"));
    EXPECT_EQ(s.value(QStringLiteral("institution_address")), QStringLiteral("Pécs, Fő utca 1."));
    EXPECT_EQ(s.value(QStringLiteral("vat_rate_percent")), QStringLiteral("5"));
    // After the save the untouched name field catches up with the database, while the address
    // keeps what was typed.
    EXPECT_TRUE(waitUntil([&] { return name->text() == QStringLiteral("Máshol mentve"); }));
    EXPECT_EQ(address->text(), QStringLiteral("Pécs, Fő utca 1."));
    // Closed here so the second connection no longer holds the file when the fixture removes the
    // temporary database.
    runSync(otherDatabase->close());
}

TEST_F(SettingsScreenTest, ClientModeIsFollowedLive) {
    mount();
    // Visiting Import first makes sure that tab exists when the mode changes, so the test covers
    // an already opened tab that is not the current one.
    screen->selectTab(SettingsScreen::Import);
    screen->selectTab(SettingsScreen::General);
    auto* tab = qobject_cast<GeneralTab*>(screen->tabWidget(SettingsScreen::General));
    ASSERT_NE(tab, nullptr);
    // Answers false for a widget that does not exist as well as for a hidden one, since a card may
    // be either removed or hidden. Visibility is measured relative to the screen.
    auto visible = [&](const QString& name) {
        QWidget* w = screen->findChild<QWidget*>(name);
        return w && w->isVisibleTo(screen.get());
    };
    EXPECT_TRUE(visible(QStringLiteral("localDatabaseCard")));
    EXPECT_NE(tab->cloudCard(), nullptr);
    EXPECT_FALSE(visible(QStringLiteral("clientBackupNotice")));

    controller->publishMode(NetworkMode::Client);
    // Cards dropped by the mode change may still await deletion and would be found by name until
    // this runs.
    flushDeletions();
    EXPECT_TRUE(visible(QStringLiteral("clientBackupNotice")));
    EXPECT_FALSE(visible(QStringLiteral("localDatabaseCard")));
    EXPECT_EQ(tab->cloudCard(), nullptr);
    QWidget* importTab = screen->tabWidget(SettingsScreen::Import);
    // Measured against the tab itself, because the whole Import page is hidden behind General and
    // isVisible() would be false either way.
    EXPECT_TRUE(importTab->findChild<QWidget*>(QStringLiteral("importClientNotice"))->isVisibleTo(importTab));

    // Going back must restore the cards on the same screen. importTab is used again below, so the
    // tab has to survive both changes.
    controller->publishMode(NetworkMode::Standalone);
    EXPECT_NE(tab->cloudCard(), nullptr);
    EXPECT_TRUE(visible(QStringLiteral("localDatabaseCard")));
    EXPECT_FALSE(importTab->findChild<QWidget*>(QStringLiteral("importClientNotice"))->isVisibleTo(importTab));
}

TEST_F(SettingsScreenTest, LocalBackupWritesTheChosenFileOrReportsTheFailure) {
    mount();
    const QString target = temp.dir.filePath(QStringLiteral("mentes.sqlite"));
    chosenPath = target;
    find<QPushButton>(QStringLiteral("localBackupButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return snackbar().startsWith(QStringLiteral("Biztonsági mentés sikeres: ")); }));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The header check shows that the backup is a plain SQLite file and not merely a file with the
    // right name.
    EXPECT_TRUE(BackupCrypto::isValidSqliteHeader(written.readAll()));
    auto log = audit();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().action, QStringLiteral("BACKUP"));
    EXPECT_EQ(log.front().details, QStringLiteral("Biztonsági mentés: ") + QDir::toNativeSeparators(target));
    EXPECT_EQ(log.front().entityLabel, QStringLiteral("nidora.sqlite"));
    const auto entries = log.size();

    // The live database as target: refused, no audit entry.
    SnackbarHost::of(screen.get())->dismiss();
    // SQLite keeps recent writes in the "-wal" file beside the database, so overwriting it would
    // damage the live data just as overwriting the main file would. The refusal must cover this
    // name too.
    chosenPath = temp.path() + QStringLiteral("-wal");
    find<QPushButton>(QStringLiteral("localBackupButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return snackbar().startsWith(QStringLiteral("Sikertelen")); }));
    EXPECT_EQ(snackbar(), QStringLiteral("Sikertelen biztonsági mentés: A mentés nem írhatja felül a használatban "
                                         "lévő adatbázist."));
    EXPECT_EQ(audit().size(), entries);

    // Cancelled: nothing at all.
    SnackbarHost::of(screen.get())->dismiss();
    // With no path chosen, the save dialog answers as if the user had cancelled it.
    chosenPath.reset();
    find<QPushButton>(QStringLiteral("localBackupButton"))->click();
    // There is no event to wait for when nothing should happen, so the loop gives a wrongly
    // started backup a chance to show a message before the checks.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(snackbar(), QString());
    EXPECT_EQ(audit().size(), entries);

    find<QPushButton>(QStringLiteral("openDataFolderButton"))->click();
    // Comparing the whole list also proves that the folder was opened once and that nothing
    // earlier in the test opened one.
    EXPECT_EQ(openedFolders, std::vector<QString>{QFileInfo(temp.path()).absolutePath()});
    // The folder shown is the one the documents read their attached files from.
    EXPECT_EQ(find<QLabel>(QStringLiteral("templatesPath"))->text(),
              QStringLiteral("Csatolt sablonok mappája: ") +
                  QDir::toNativeSeparators(QDir(data.path()).filePath("templates")));
}

TEST_F(SettingsScreenTest, NurseryDeletionWarnsAboutReferences) {
    const QString now = QStringLiteral("2026-01-01T00:00:00Z");
    runSync(state->nidoraRepository()->saveNursery(db::NurseriesCompanion::insert("used", "Csillag", now, now)));
    runSync(state->nidoraRepository()->saveNursery(db::NurseriesCompanion::insert("free", "Hold", now, now)));
    // Three enrollments, e0 to e2, each with its own child, all point to "used", which gives the 3
    // in the warning. Nothing points to "free", so its text has no warning.
    for (int i = 0; i < 3; ++i) {
        const QString child = runSync(state->nidoraRepository()->createEmptyChild(2026));
        auto e = db::EnrollmentsCompanion::insert(QStringLiteral("e%1").arg(i), child, now, now);
        e.assignedNurseryId = QStringLiteral("used");
        runSync(state->nidoraRepository()->saveEnrollment(e));
    }
    mount(SettingsScreen::Nurseries);
    const struct {
        const char* id;
        const char* name;
        QString text;
    } cases[] = {
        {"used", "Csillag",
         "Biztosan törlöd a(z) \"Csillag\" bölcsődét?\n\nFigyelem: jelenleg 3 gyermek felvételi adatánál szerepel ez a "
         "bölcsőde. A törléssel eltűnik a választható listákból, a meglévő rekordok sértetlenek maradnak."},
        {"free", "Hold", "Biztosan törlöd a(z) \"Hold\" bölcsődét a törzslistából?"},
        // A "%1" in the name is the name's own, never a place for the count.
        {"used", "Bölcsőde %1",
         "Biztosan törlöd a(z) \"Bölcsőde %1\" bölcsődét?\n\nFigyelem: jelenleg 3 gyermek felvételi adatánál "
         "szerepel ez a bölcsőde. A törléssel eltűnik a választható listákból, a meglévő rekordok sértetlenek "
         "maradnak."},
    };
    auto* tab = qobject_cast<NurseriesTab*>(screen->tabWidget(SettingsScreen::Nurseries));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The nursery is built by hand, so its id and name can be combined freely. The last case
        // pairs the id "used" with a name no row has: the count must follow the id and still be 3,
        // while the text shows the given name. If the count were filled in after the name,
        // "Bölcsőde %1" would turn into "Bölcsőde 3".
        db::Nursery n;
        n.id = QLatin1String(c.id);
        n.name = QString::fromUtf8(c.name);
        startDetached(tab->deleteNursery(n));
        QDialog* dialog = waitForDialog(QStringLiteral("deleteNurseryDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(labelTexts(dialog).contains(c.text)) << labelTexts(dialog).join('|').toStdString();
        // Cancelling keeps both rows, which the last case needs for its count and the final check
        // confirms.
        clickDialogButton(dialog, QStringLiteral("cancelButton"));
        // Clears away the closed dialog so the next case, which waits for the same object name,
        // cannot pick up the old one.
        flushDeletions();
    }
    EXPECT_EQ(runSync(state->nidoraRepository()->getNurseries()).size(), 2u);
}

TEST_F(SettingsScreenTest, NurseryEditKeepsItsIdentityAndBlankNameSavesNothing) {
    auto n = db::NurseriesCompanion::insert("n1", "Csillag", "2020-01-01T00:00:00Z", "2020-01-01T00:00:00Z");
    // The old number and the 2020 timestamps are not entered in the dialog by this test. An edit
    // that built a fresh row instead of changing the stored one would lose them.
    n.legacyId = qint64(4);
    n.address = QStringLiteral("Régi cím");
    runSync(state->nidoraRepository()->saveNursery(n));
    mount(SettingsScreen::Nurseries);
    auto* tab = qobject_cast<NurseriesTab*>(screen->tabWidget(SettingsScreen::Nurseries));
    // Nurseries start out empty, so front() is the row just saved. Both cases open the dialog with
    // this same copy.
    const db::Nursery stored = runSync(state->nidoraRepository()->getNurseries()).front();

    const struct {
        const char* name;
        QString typedName;
        bool saves;
    } cases[] = {{"blank name", QStringLiteral("   "), false}, {"new address", QStringLiteral(" Csillag "), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes any earlier message, so the wait below can only be satisfied by one shown for
        // this case.
        SnackbarHost::of(screen.get())->dismiss();
        startDetached(tab->openNurseryDialog(stored));
        QDialog* dialog = waitForDialog(QStringLiteral("nurseryDialog"));
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("nurseryNameField"))->setText(c.typedName);
        // The blank case also carries a new address, so a valid change in one field must not let
        // an empty name through.
        dialog->findChild<QLineEdit*>(QStringLiteral("nurseryAddressField"))->setText(QStringLiteral(" Új cím 1. "));
        clickDialogButton(dialog, QStringLiteral("saveButton"));
        flushDeletions();
        // The wait returns false when its time runs out. The blank case expects exactly that and
        // gets a short 300 ms; the real save may take up to 5 seconds but ends as soon as the
        // message appears.
        EXPECT_EQ(waitUntil([&] { return snackbar() == QStringLiteral("Bölcsőde módosítva."); }, c.saves ? 5000 : 300),
                  c.saves);
    }
    const db::Nursery after = runSync(state->nidoraRepository()->getNurseries()).front();
    EXPECT_EQ(after.id, QStringLiteral("n1"));
    EXPECT_EQ(after.legacyId, std::optional<qint64>(4));
    EXPECT_EQ(after.createdAt, QStringLiteral("2020-01-01T00:00:00Z"));
    EXPECT_EQ(after.name, QStringLiteral("Csillag"));
    EXPECT_EQ(after.address, QStringLiteral("Új cím 1."));
    const auto log = audit();
    // The audit text carries the trimmed address: " Új cím 1. " was typed, "Új cím 1." is logged.
    EXPECT_EQ(log.front().details, QStringLiteral("Bölcsőde adatai módosítva (Új cím 1.)"));
    EXPECT_EQ(log.front().entityId, std::optional<QString>(QStringLiteral("n1")));
}
