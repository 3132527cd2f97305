/*
 * Covers the audit log's CSV export and tab, and the rules and dialogs for managing users. The two
 * plain tests call a function directly with hand-built rows, so they need neither a screen nor a
 * database. The fixture tests mount a settings screen, fetch the tab widget from it and drive its
 * real widgets by object name. Loading and saving are asynchronous, so each step waits for a
 * visible result, such as a state name, an error text or a snackbar, before the next one. Dialog
 * coroutines are started detached, which lets the test go on to fill in and submit the form they
 * show.
 */
#include "core/utils/detached_task.h"
#include "features/settings/logic/audit_csv.h"
#include "features/settings/settings_form_dialog.h"
#include "features/settings/tabs/audit_log_tab.h"
#include "features/settings/tabs/users_tab.h"
#include "settings_fixture.h"
#include "support/recording_document_services.h"
#include "support/ui/combo_popup.h"
#include "support/ui/installed_theme.h"
#include "support/ui/widget_input.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

using namespace nidora;
using namespace nidora::test;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AdminTabsTest : public SettingsFixture {};

// Builds an audit row from the columns the CSV test varies. The full name follows from the
// username: "system" gives "Rendszer", anything else "Kiss Kata". The id and entity type are the
// same for all rows.
db::AuditLog entry(QString timestamp, QString username, QString role, QString action, QString label, QString details) {
    db::AuditLog e;
    e.id = QStringLiteral("x");
    e.timestamp = std::move(timestamp);
    e.username = username;
    e.userFullName = username == QLatin1String("system") ? QStringLiteral("Rendszer") : QStringLiteral("Kiss Kata");
    e.userRole = std::move(role);
    e.action = std::move(action);
    e.entityType = QStringLiteral("child");
    e.entityLabel = std::move(label);
    e.details = std::move(details);
    return e;
}

// Uses the id as username and full name too, so a user in the rule table is identified by one
// short word.
db::User account(QString id, QString role, bool active) {
    db::User u;
    u.id = id;
    u.username = id;
    u.fullName = id;
    u.role = std::move(role);
    u.isActive = active;
    return u;
}

} // namespace

// The first row holds quotes and a line break inside fields. The second holds values without a
// translation: its unreadable time and unknown action come out unchanged, its role "system" comes
// out as "Csak olvasó", and its empty fields are still written as a pair of quotes.
TEST(AuditCsvTest, QuotesEveryFieldAndKeepsLineBreaks) {
    // The export shows local time, so the expected text goes through the same conversion and the
    // test holds in any time zone. On a machine running in UTC it is "2026. 03. 01. 09:05:07".
    const QString local =
        QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::UTC).toLocalTime().toString("yyyy. MM. dd. HH:mm:ss");
    const std::vector<db::AuditLog> entries = {
        entry("2026-03-01T09:05:07.000Z", "kata", "clerk", "UPDATE", "Kovács \"Ödi\" Ödön", "első sor\nmásodik sor"),
        entry("nem idő", "system", "system", "IMPORT_X", "", ""),
    };
    const QByteArray csv = auditLogCsv(entries);
    // The header is unquoted while each data field is quoted. A quote inside a field is doubled,
    // so "Ödi" becomes ""Ödi"". The bare \n within the details stays as it is, distinct from the
    // \r\n between records.
    const QString expected =
        QStringLiteral("Időpont;Felhasználó;Teljes név;Szerepkör;Művelet;Típus;Érintett rekord;Részletek\r\n") + "\"" +
        local +
        "\";\"kata\";\"Kiss Kata\";\"Ügyintéző\";\"Módosítás\";\"child\";\"Kovács \"\"Ödi\"\" Ödön\";\"első "
        "sor\nmásodik "
        "sor\"\r\n"
        "\"nem idő\";\"system\";\"Rendszer\";\"Csak olvasó\";\"IMPORT_X\";\"child\";\"\";\"\"";
    // The output begins with the three-byte UTF-8 byte order mark, which is cut off before the
    // text is compared.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QString::fromUtf8(csv.mid(3)), expected);
    // \r\n separates records and does not follow the last one.
    EXPECT_FALSE(csv.endsWith("\r\n"));
}

// Stores one row more than the tab shows, then follows the tab through its list, empty and error
// states.
TEST_F(AdminTabsTest, AuditTabShowsTheNewest500) {
    auto many = [](db::SqlConnection& c) {
        // One transaction around the loop means a single commit instead of 501.
        c.transaction([&] {
            for (int i = 0; i < 501; ++i) {
                // The ids are unique but the times repeat: the minute is i % 60 padded to two
                // digits, so rows 1 and 61 both get 10:01.
                auto row = db::AuditLogsCompanion::insert(
                    QStringLiteral("id%1").arg(i),
                    QStringLiteral("2026-01-01T10:%1:00Z").arg(i % 60, 2, 10, QLatin1Char('0')), QStringLiteral("kata"),
                    QStringLiteral("clerk"), QStringLiteral("PRINT"), QStringLiteral("child"));
                c.insert(row);
            }
        });
    };
    // The rows must be in place before the mount, since the tab's first load is what the test
    // looks at.
    runSync(temp.db->run(std::move(many)));
    mount(SettingsScreen::AuditLog);
    auto* tab = qobject_cast<AuditLogTab*>(screen->tabWidget(SettingsScreen::AuditLog));
    ASSERT_TRUE(waitUntil([&] { return tab->stateName() == QStringLiteral("list"); }));
    EXPECT_EQ(tab->countText(), QStringLiteral("500 bejegyzés"));
    // The rows are as wide as the list beside its vertical scroll bar: nothing to scroll sideways.
    auto* list = find<QListView>(QStringLiteral("auditList"));
    // Lets pending layout work finish; the geometry read below could otherwise be out of date.
    QCoreApplication::processEvents();
    // Proves that the list overflows vertically. Without that, the width checks below would not
    // cover the case where a scroll bar takes up room.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).width(), list->viewport()->width());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("auditCsvButton"))->isEnabled());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("auditPdfButton"))->isEnabled());
    // The printout is built from the shown entries.
    auto documents = std::make_shared<RecordingDocumentServices>();
    // The recording services must be installed before the click, so that the print request reaches
    // them.
    state->setDocumentServices(documents);
    find<QPushButton>(QStringLiteral("auditPdfButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !documents->calls.isEmpty(); }));
    EXPECT_EQ(documents->previews, QStringList{"nidora_audit_naplo.pdf | Audit napló (Eseménynapló)"});
    // The count is 500, as in the list, and not the 501 rows stored.
    EXPECT_EQ(documents->calls, QStringList{"audit 500"});

    // A search that matches nothing, then a failing query: its error, not an empty log.
    find<QLineEdit>(QStringLiteral("auditSearch"))->setText(QStringLiteral("nincs ilyen szöveg"));
    ASSERT_TRUE(waitUntil([&] { return tab->stateName() == QStringLiteral("empty"); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("auditMessage"))->text(),
              QStringLiteral("Nincs megjeleníthető naplóbejegyzés."));
    // With no entries there is nothing to export, so both buttons are disabled; the error state
    // below is held to the same rule.
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("auditCsvButton"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("auditPdfButton"))->isEnabled());

    // The database is closed before the search text is cleared. Clearing the text starts a new
    // query, and in the opposite order that query could still succeed and bring the list back.
    runSync(temp.db->close());
    find<QLineEdit>(QStringLiteral("auditSearch"))->clear();
    ASSERT_TRUE(waitUntil([&] { return tab->stateName() == QStringLiteral("error"); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("auditMessage"))->text(),
              QStringLiteral("Hiba: Az adatbázis le van zárva; a program újraindítása szükséges."));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("auditCsvButton"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("auditPdfButton"))->isEnabled());
}

// An empty result means the edit is allowed. When both rules apply, as when the only active
// director switches their own account off, the director message is the one returned.
TEST(UsersRulesTest, DirectorRuleComesBeforeTheOwnAccountRule) {
    const QString lastDirector = QStringLiteral("Legalább egy aktív Intézményvezető fióknak maradnia kell!");
    const QString own = QStringLiteral("A saját fiókodat nem inaktiválhatod!");
    const db::User me = account("me", "director", true);
    const db::User other = account("other", "director", true);
    const db::User inactiveDirector = account("old", "director", false);
    const db::User odd = account("odd", "admin", true);
    // Each case pairs the stored user with the requested role and active flag, plus the list in
    // which other directors are looked for. In the first case the list holds only "me" and an
    // inactive director, so nobody would remain and the director rule refuses. In the fourth,
    // "other" stays an active director, so that rule passes and the own-account rule refuses
    // instead.
    const struct {
        const char* name;
        db::User edited;
        QString role;
        bool active;
        std::vector<db::User> shown;
        QString expected;
    } cases[] = {
        {"only director switches self off", me, "director", false, {me, inactiveDirector}, lastDirector},
        {"only director becomes clerk", me, "clerk", true, {me, odd}, lastDirector},
        {"own role to clerk with another director", me, "clerk", true, {me, other}, ""},
        {"self off with another director", me, "director", false, {me, other}, own},
        {"other director off, signed-in one remains", other, "director", false, {me, other}, ""},
        {"unknown role counts as no director", me, "clerk", true, {me, odd}, lastDirector},
        {"keeping the last director active", me, "director", true, {me}, ""},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, since all cases share one assertion.
        SCOPED_TRACE(c.name);
        // The last argument is the id of the signed-in user, which decides whether the own-account
        // rule applies.
        EXPECT_EQ(UsersTab::editRefusal(c.edited, c.role, c.active, c.shown, QStringLiteral("me")), c.expected);
    }
}

// Submits each form repeatedly in the same open dialog, correcting one field at a time, so that
// every check is reached in turn.
TEST_F(AdminTabsTest, EditDialogsRefuseAndStayOpen) {
    mount(SettingsScreen::Users);
    auto* tab = qobject_cast<UsersTab*>(screen->tabWidget(SettingsScreen::Users));
    // The list value is dereferenced next, so it has to be loaded first.
    ASSERT_TRUE(waitUntil([&] { return state->usersList().hasValue(); }));
    const std::vector<db::User> users = *state->usersList().value();
    const db::User admin = users.front();

    // An empty name, then the last director turning into a clerk.
    startDetached(tab->openEditDialog(admin, users));
    auto* edit = qobject_cast<SettingsFormDialog*>(waitForDialog(QStringLiteral("editUserDialog")));
    ASSERT_NE(edit, nullptr);
    // Spaces alone count as an empty name.
    edit->findChild<QLineEdit*>(QStringLiteral("fullNameField"))->setText(QStringLiteral("   "));
    clickDialogButton(edit, QStringLiteral("saveButton"));
    ASSERT_TRUE(waitUntil([&] { return !edit->errorText().isEmpty(); }));
    EXPECT_EQ(edit->errorText(), QStringLiteral("A teljes név nem lehet üres."));
    // The name is made valid first; otherwise its error would hide the refusal of the role change.
    edit->findChild<QLineEdit*>(QStringLiteral("fullNameField"))->setText(QStringLiteral("Vezető Vera"));
    auto* role = edit->findChild<QComboBox*>(QStringLiteral("roleField"));
    // Finds the entry by its stored role value, so the test depends on neither the order nor the
    // labels of the choices.
    role->setCurrentIndex(role->findData(QStringLiteral("clerk")));
    clickDialogButton(edit, QStringLiteral("saveButton"));
    // Waits for the start of the new message. The error from the previous attempt may still be
    // showing, so a wait for any non-empty text could end too early.
    ASSERT_TRUE(waitUntil([&] { return edit->errorText().startsWith(QStringLiteral("Legalább")); }));
    EXPECT_TRUE(edit->isVisible());
    clickDialogButton(edit, QStringLiteral("cancelButton"));
    flushDeletions();

    // Password: length first, then the repetition.
    startDetached(tab->openPasswordDialog(admin));
    auto* pw = qobject_cast<SettingsFormDialog*>(waitForDialog(QStringLiteral("passwordDialog")));
    ASSERT_NE(pw, nullptr);
    // This input breaks both rules, being five characters long with a different repetition, so the
    // length message shows which check runs first.
    pw->findChild<QLineEdit*>(QStringLiteral("newPasswordField"))->setText(QStringLiteral("12345"));
    pw->findChild<QLineEdit*>(QStringLiteral("repeatPasswordField"))->setText(QStringLiteral("x"));
    clickDialogButton(pw, QStringLiteral("savePasswordButton"));
    ASSERT_TRUE(waitUntil([&] { return !pw->errorText().isEmpty(); }));
    EXPECT_EQ(pw->errorText(), QStringLiteral("A jelszó legalább 6 karakter hosszú legyen."));
    // Six spaces satisfy the length rule, so a password is not trimmed before it is measured. The
    // repetition is still "x", which leads to the mismatch message.
    pw->findChild<QLineEdit*>(QStringLiteral("newPasswordField"))->setText(QStringLiteral("      "));
    clickDialogButton(pw, QStringLiteral("savePasswordButton"));
    ASSERT_TRUE(waitUntil([&] { return pw->errorText() == QStringLiteral("A két jelszó nem egyezik."); }));
    pw->findChild<QLineEdit*>(QStringLiteral("repeatPasswordField"))->setText(QStringLiteral("      "));
    clickDialogButton(pw, QStringLiteral("savePasswordButton"));
    ASSERT_TRUE(waitUntil([&] { return snackbar() == QStringLiteral("admin jelszava módosítva."); }));
    // Signing in with the same six spaces confirms that the new password took effect.
    EXPECT_TRUE(
        runSync(state->authRepository()->signIn(QStringLiteral("admin"), QStringLiteral("      "))).has_value());
}

// A second active director exists here, so the rule about the last director lets the signed-in one
// give up the role.
TEST_F(AdminTabsTest, DirectorWhoBecomesClerkLosesTheScreenAtOnce) {
    runSync(state->authRepository()->createUser(QStringLiteral("masik"), QStringLiteral("Másik Vezető"),
                                                QStringLiteral("titkos1"), UserRole::Director));
    mount(SettingsScreen::Users);
    auto* tab = qobject_cast<UsersTab*>(screen->tabWidget(SettingsScreen::Users));
    // Waits for both accounts, because the lookup below relies on the list having exactly two.
    ASSERT_TRUE(waitUntil([&] { return state->usersList().hasValue() && state->usersList().value()->size() == 2; }));
    const std::vector<db::User> users = *state->usersList().value();
    // Assumes no order in the list: if the first of the two is not admin, the last one is.
    const db::User admin = users.front().username == QLatin1String("admin") ? users.front() : users.back();
    startDetached(tab->openEditDialog(admin, users));
    auto* edit = qobject_cast<SettingsFormDialog*>(waitForDialog(QStringLiteral("editUserDialog")));
    ASSERT_NE(edit, nullptr);
    auto* role = edit->findChild<QComboBox*>(QStringLiteral("roleField"));
    role->setCurrentIndex(role->findData(QStringLiteral("clerk")));
    clickDialogButton(edit, QStringLiteral("saveButton"));
    // The role changes within the running session, without a new sign-in, and the settings screen
    // then shows its refusal.
    ASSERT_TRUE(waitUntil([&] { return state->currentUser()->role == UserRole::Clerk; }));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("settingsRefusal"))->isVisible());
    // The newest audit entry comes first; its details give the role by its Hungarian label, not as
    // "clerk".
    EXPECT_EQ(audit().front().details,
              QStringLiteral("Módosítva: Intézményvezető (Admin), szerepkör: Ügyintéző, aktív: igen"));
}

// Submits from two different fields with both keys: Return on the main keyboard and Enter on the
// keypad. The first attempt has a five-character password and must be refused just as a button
// click would be.
TEST_F(AdminTabsTest, EnterInAFieldCreatesTheUserThroughTheSameChecks) {
    mount(SettingsScreen::Users);
    auto* tab = qobject_cast<UsersTab*>(screen->tabWidget(SettingsScreen::Users));
    startDetached(tab->openCreateDialog());
    auto* dialog = qobject_cast<SettingsFormDialog*>(waitForDialog(QStringLiteral("createUserDialog")));
    ASSERT_NE(dialog, nullptr);
    // Searches only inside the dialog, so fields of the same name elsewhere on the screen cannot
    // be picked up.
    auto field = [&](const char* name) { return dialog->findChild<QLineEdit*>(QLatin1String(name)); };
    field("usernameField")->setText(QStringLiteral("enter.elek"));
    field("fullNameField")->setText(QStringLiteral("Enter Elek"));
    field("passwordField")->setText(QStringLiteral("12345"));
    keyClick(field("passwordField"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Minden mező kötelező, a jelszó legalább 6 karakter legyen."));
    field("passwordField")->setText(QStringLiteral("123456"));
    keyClick(field("fullNameField"), Qt::Key_Enter);
    // The snackbar marks the end of the asynchronous creation; only then is the user list read.
    ASSERT_TRUE(waitUntil([&] { return snackbar() == QStringLiteral("Új felhasználó létrehozva."); }));
    const auto users = runSync(state->authRepository()->listUsers());
    EXPECT_TRUE(std::any_of(users.begin(), users.end(), [](const db::User& u) { return u.username == "enter.elek"; }));
}

// Takes one dialog through a form error, a repository error and a success, which shows that it
// stays usable after each failure.
TEST_F(AdminTabsTest, CreateDialogValidatesAndShowsATakenName) {
    mount(SettingsScreen::Users);
    auto* tab = qobject_cast<UsersTab*>(screen->tabWidget(SettingsScreen::Users));
    startDetached(tab->openCreateDialog());
    auto* dialog = qobject_cast<SettingsFormDialog*>(waitForDialog(QStringLiteral("createUserDialog")));
    ASSERT_NE(dialog, nullptr);
    auto set = [&](const char* name, const QString& text) {
        dialog->findChild<QLineEdit*>(QLatin1String(name))->setText(text);
    };
    set("usernameField", QStringLiteral("  ADMIN "));
    set("fullNameField", QStringLiteral("Második Admin"));
    set("passwordField", QStringLiteral("12345"));
    // The name is already taken as well, but the short password is reported first: the form's own
    // checks run before the repository is asked.
    clickDialogButton(dialog, QStringLiteral("createButton"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Minden mező kötelező, a jelszó legalább 6 karakter legyen."));
    set("passwordField", QStringLiteral("123456"));
    clickDialogButton(dialog, QStringLiteral("createButton"));
    // Now only the name is wrong. "  ADMIN " still clashes with "admin", so neither outer spaces
    // nor letter case make a name different. The wait is for the new prefix because the previous
    // error is not empty either.
    ASSERT_TRUE(waitUntil([&] { return dialog->errorText().startsWith(QStringLiteral("Hiba (")); }));
    EXPECT_TRUE(dialog->errorText().startsWith(QStringLiteral("Hiba (lehet, hogy már létezik ez a név): ")));
    EXPECT_TRUE(dialog->isVisible());

    set("usernameField", QStringLiteral(" Teszt.Elek "));
    // Outer spaces are dropped from this name in both places checked below, but the audit label
    // keeps the capitals as "Teszt.Elek" while the account is stored as "teszt.elek".
    clickDialogButton(dialog, QStringLiteral("createButton"));
    ASSERT_TRUE(waitUntil([&] { return snackbar() == QStringLiteral("Új felhasználó létrehozva."); }));
    const auto log = audit();
    EXPECT_EQ(log.front().entityLabel, QStringLiteral("Teszt.Elek"));
    EXPECT_EQ(log.front().details, QStringLiteral("Új felhasználó létrehozva: Második Admin (Ügyintéző)"));
    const auto users = runSync(state->authRepository()->listUsers());
    EXPECT_TRUE(std::any_of(users.begin(), users.end(), [](const db::User& u) { return u.username == "teszt.elek"; }));
}

// The theme object is created before the screen and lives until the test ends, so all the measured
// widgets are laid out under it.
TEST_F(AdminTabsTest, NewUserDialogShowsEveryRoleAndGrowsToItsError) {
    const InstalledTheme theme;
    mount(SettingsScreen::Users);
    screen->resize(1366 - 242, 768);
    auto* tab = qobject_cast<UsersTab*>(screen->tabWidget(SettingsScreen::Users));
    startDetached(tab->openCreateDialog());
    auto* dialog = qobject_cast<SettingsFormDialog*>(waitForDialog(QStringLiteral("createUserDialog")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(showsLastChoice(dialog->findChild<QComboBox*>(QStringLiteral("roleField"))));

    // The error line takes room of its own: every field keeps its height.
    const int before = dialog->height();
    // All text fields are still empty, so this click is certain to bring up the error line.
    clickDialogButton(dialog, QStringLiteral("createButton"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }));
    // The dialog grows only once the layout has been processed, so its height is read after that.
    QCoreApplication::processEvents();
    EXPECT_GT(dialog->height(), before);
    for (QWidget* field : dialog->findChildren<QWidget*>()) {
        // The search returns nested widgets of every kind; only inputs and labels are measured.
        if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QComboBox*>(field) && !qobject_cast<QLabel*>(field))
            continue;
        SCOPED_TRACE(field->objectName().toStdString());
        // The height a wrapped label needs depends on its width, so it is asked for at the current
        // width. Other widgets are measured against their size hint.
        const int wanted =
            field->hasHeightForWidth() ? field->heightForWidth(field->width()) : field->sizeHint().height();
        EXPECT_GE(field->height(), wanted);
    }
}
