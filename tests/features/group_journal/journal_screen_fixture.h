/*
 * Gives the journal screen tests a fixture that builds the application state, the screen and seed
 * data over one temporary database. SetUp prepares the controller and then the state; a test signs
 * in, adds journals, children and entries, calls showScreen() and waits with waitReady(). The
 * screen's journal calls pass through the gate, while the seeding helpers and direct queries go
 * around it, so held answers can't block the setup. The helpers that use the database wait for
 * their job, so their effect is in place when they return.
 */
#pragma once

#include "core/auth/local_auth_repository.h"
#include "core/database/sqlite.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "features/group_journal/group_journal_screen.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/gated_group_journal_repository.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QTabBar>

#include <gtest/gtest.h>

namespace nidora::test {

// The journal screen over a real database file. The journal repository is the real local one
// behind a gate, handed to the state as the "remote" one of a paired workstation, so a test can
// hold and reorder its answers; the main and audit repositories are the real local ones.
struct JournalScreenFixture : ::testing::Test {
    // Declared first, because the repositories below are built from temp.db in member order.
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>(NetworkMode::Client);
    std::shared_ptr<GatedGroupJournalRepository> gated =
        std::make_shared<GatedGroupJournalRepository>(std::make_shared<LocalGroupJournalRepository>(temp.db));
    std::unique_ptr<AppState> state;
    std::unique_ptr<GroupJournalScreen> screen;

    void SetUp() override {
        // Factory and client flag are in place before the state is built on the controller. Each
        // call of the factory hands out the same gated repository, so the test's gate acts on the
        // one the state uses.
        controller->setRemoteFactory([this](const ClientSessionHooks&) {
            RemoteRepositories r;
            r.main = std::make_shared<LocalNidoraRepository>(temp.db);
            r.auth = std::make_shared<LocalAuthRepository>(temp.db);
            r.journal = gated;
            return r;
        });
        controller->setHttpClientPresent(true);
        state = std::make_unique<AppState>(temp.db, controller);
    }
    void TearDown() override {
        // Reverse of the building order: the screen refers to the state, and its deferred
        // deletions run while the state still exists.
        screen.reset();
        flushDeletions();
        state.reset();
    }

    void signIn(UserRole::Value role) {
        AuthenticatedUser user;
        user.id = QStringLiteral("u-1");
        user.username = QStringLiteral("kata");
        user.fullName = QStringLiteral("Kiss Katalin");
        user.role = UserRole(role);
        state->setCurrentUser(user);
    }
    void showScreen(int width = 1180, int height = 900) {
        screen = std::make_unique<GroupJournalScreen>(*state);
        screen->resize(width, height);
        screen->show();
    }
    // Waits until the tab area shows the selected journal's lists.
    bool waitReady() {
        return waitUntil([&] { return screen->partsReady() && screen->currentTab() != nullptr; });
    }
    // Selects the tab and returns its page, or null when the page is not of type Tab.
    template <class Tab>
    Tab* tab(int index) {
        screen->tabBar()->setCurrentIndex(index);
        return qobject_cast<Tab*>(screen->currentTab());
    }

    // Runs f on the database and waits for it, handing its result on; f gets the connection.
    template <class F>
    auto job(F f) {
        return runSync(temp.db->run(std::move(f)));
    }
    // Every write to the table fails, as a full disk or a locked file would, until healed.
    void failWrites(const QString& table) {
        // Both triggers raise ABORT, which fails the statement and undoes its changes. Deletes
        // have no trigger and still go through. The fixed names allow one call per table until
        // healWrites() drops them.
        const QString sql = QStringLiteral("CREATE TRIGGER fail_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, "
                                           "'A lemez megtelt.'); END; CREATE TRIGGER fail_u_%1 BEFORE UPDATE ON %1 "
                                           "BEGIN SELECT RAISE(ABORT, 'A lemez megtelt.'); END;")
                                .arg(table);
        job([sql](db::SqlConnection& c) { c.exec(sql); });
    }
    void healWrites(const QString& table) {
        const QString sql = QStringLiteral("DROP TRIGGER fail_%1; DROP TRIGGER fail_u_%1;").arg(table);
        job([sql](db::SqlConnection& c) { c.exec(sql); });
    }
    // where goes into the SQL as it stands; the default "1" is true for every row and counts the
    // whole table.
    qint64 count(const QString& table, const QString& where = QStringLiteral("1")) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where);
        return job([sql](db::SqlConnection& c) { return c.scalarInt(sql); });
    }

    // The ungated repository on the same database, for seeding and checks that must not wait at
    // the gate.
    LocalGroupJournalRepository& local() { return *plain; }
    std::shared_ptr<LocalGroupJournalRepository> plain = std::make_shared<LocalGroupJournalRepository>(temp.db);

    db::GroupJournal addJournal(const QString& id, const QString& group, const QString& year,
                                const QString& educator1 = QStringLiteral("Kovács Anna"),
                                const QString& educator2 = QStringLiteral("Szabó Éva")) {
        db::GroupJournal j;
        j.id = id;
        j.groupName = group;
        j.academicYear = year;
        j.educator1Name = educator1;
        j.educator2Name = educator2;
        j.openedDate = QStringLiteral("2025-09-01");
        j.createdAt = j.updatedAt = QStringLiteral("2025-09-01T08:00:00.000Z");
        runSync(local().saveJournal(j));
        return j;
    }
    void addChild(const QString& id, const QString& name, const QString& birth = QStringLiteral("2023-05-20"),
                  const QString& taj = {}) {
        job([=](db::SqlConnection& c) {
            auto row = db::ChildrenCompanion::insert(id, name, QStringLiteral("2025-01-01T00:00:00.000Z"),
                                                     QStringLiteral("2025-01-01T00:00:00.000Z"));
            row.birthDate = birth;
            if (!taj.isEmpty()) row.taj = taj;
            c.insert(row);
        });
    }
    db::GroupJournalChildrenData addEntry(const QString& journalId, const QString& childId, qint64 slot, qint64 order) {
        db::GroupJournalChildrenData e;
        // Built from both ids, so j1 and c1 give e-j1-c1 and a test can name the entry without
        // keeping the result.
        e.id = QStringLiteral("e-") + journalId + QLatin1Char('-') + childId;
        e.journalId = journalId;
        e.childId = childId;
        e.educatorSlot = slot;
        e.orderNumber = order;
        e.specialCodesJson = QStringLiteral("[]");
        e.createdAt = e.updatedAt = QStringLiteral("2025-09-01T08:00:00.000Z");
        runSync(local().saveJournalChild(e));
        return e;
    }
};

} // namespace nidora::test
