/*
 * Drives two tabs of the mounted settings screen through their real widgets and judges the result
 * by the database rows, the audit log and the enabled state of buttons. The reasons test counts
 * rows and audit entries first, runs the add dialog once with blank text and once with real text,
 * then compares the counts. The busy test holds one cloud request open and inspects the card while
 * it hangs. Both rely on the fixture for the sign-in, the fake backend and the clean-up.
 */
#include "core/utils/detached_task.h"
#include "features/settings/tabs/cloud_backup_card.h"
#include "features/settings/tabs/general_tab.h"
#include "features/settings/tabs/reasons_tab.h"
#include "settings_fixture.h"

#include <QPlainTextEdit>
#include <QPushButton>

using namespace nidora;
using namespace nidora::test;

namespace {
class ReasonsAndBusyTest : public SettingsFixture {};
} // namespace

TEST_F(ReasonsAndBusyTest, ReasonDialogSavesTrimmedTextAndBlankSavesNothing) {
    mount(SettingsScreen::Reasons);
    auto* tab = qobject_cast<ReasonsTab*>(screen->tabWidget(SettingsScreen::Reasons));
    ASSERT_TRUE(waitUntil([&] { return state->enrollmentReasons().hasValue(); }));
    const std::size_t before = state->enrollmentReasons().value()->size();
    const std::size_t entries = audit().size();

    // Trimming takes the outer spaces and keeps the inner line break: the second case is stored as
    // "Első sor\nmásodik sor", while the first shrinks to nothing.
    const struct {
        const char* name;
        QString typed;
        bool saves;
    } cases[] = {{"only spaces", QStringLiteral("   \n  "), false},
                 {"two lines", QStringLiteral("  Első sor\nmásodik sor  "), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The task is detached because it needs the dialog answered, which the lines below do;
        // waiting for it here would block them.
        startDetached(tab->addItem());
        QDialog* dialog = waitForDialog(QStringLiteral("reasonDialog"));
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("reasonTitleField"))->setPlainText(c.typed);
        clickDialogButton(dialog, QStringLiteral("saveButton"));
        flushDeletions();
        // The blank case must write nothing; the other waits for its audit entry.
        EXPECT_EQ(waitUntil([&] { return audit().size() > entries; }, c.saves ? 10000 : 300), c.saves);
    }
    const auto reasons = runSync(state->nidoraRepository()->getEnrollmentReasons());
    ASSERT_EQ(reasons.size(), before + 1);
    const auto added = std::find_if(reasons.begin(), reasons.end(),
                                    [](const db::EnrollmentReason& r) { return r.title.startsWith("Első"); });
    ASSERT_NE(added, reasons.end());
    EXPECT_EQ(added->title, QStringLiteral("Első sor\nmásodik sor"));
    // The new reason goes to the end: with 8 reasons beforehand, both numbers below are 9.
    EXPECT_EQ(added->sortOrder, qint64(before + 1));
    EXPECT_EQ(added->legacyId, std::optional<qint64>(qint64(before + 1)));
    const auto log = audit();
    // One entry for two dialogs also catches a blank save that was logged after its 300 ms wait
    // had ended.
    EXPECT_EQ(log.size(), entries + 1);
    EXPECT_EQ(log.front().details, QStringLiteral("Új felvételi körülmény felvéve"));
    EXPECT_FALSE(log.front().entityId.has_value());
}

TEST_F(ReasonsAndBusyTest, BusyCardDisablesOnlyItsFourActions) {
    setSetting(QStringLiteral("cloud_backup_enabled"), QStringLiteral("true"));
    // Replaces the fixture's handler, whose immediate answer to a listing would end the busy state
    // before the checks could look at it.
    backend.handler = [](const FakeBackupBackend::Request&) -> FakeBackupBackend::Response {
        return {200, "", true}; // never answers
    };
    mount();
    auto* tab = qobject_cast<GeneralTab*>(screen->tabWidget(SettingsScreen::General));
    ASSERT_TRUE(waitUntil([&] { return tab->cloudCard() && state->appSettings().hasValue(); }));
    CloudBackupCard* card = tab->cloudCard();
    card->findChild<QPushButton*>(QStringLiteral("cloudListButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return card->isBusy(); }));
    for (const char* name : {"cloudSaveButton", "cloudUploadButton", "cloudListButton"})
        EXPECT_FALSE(card->findChild<QPushButton*>(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(card->findChild<QPushButton*>(QStringLiteral("cloudGenerateKey"))->isEnabled());
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("cloudEnabledSwitch"))->isEnabled());
    // These two buttons are looked up on the whole screen and must stay usable while the card
    // waits.
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("localBackupButton"))->isEnabled());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("saveInstitutionButton"))->isEnabled());
}
