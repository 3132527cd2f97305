/*
 * Runs the enrollment application page in a test against a temporary database, with the network,
 * document services and selected failures under the test's control. SetUp wires the repositories
 * into a fake client connection, builds the AppState on it and signs a user in. A test then seeds
 * rows, calls open() to show the page for a child, and drives it through its named widgets.
 * Results are read back from the database past the failure wrappers, so checks keep working while
 * the page's own repositories are made to fail.
 */
#pragma once

#include "core/auth/local_auth_repository.h"
#include "core/database/sqlite.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snackbar.h"
#include "features/enrollment/enrollment_application_screen.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/fault_injecting_repositories.h"
#include "support/recording_document_services.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace nidora::test {

// One fixed stamp for seeded rows keeps them independent of the clock.
inline const QString kStamp = QStringLiteral("2025-01-01T00:00:00.000Z");

// The application page over a real database file. The screen's repositories are the real local
// ones behind a wrapper that can fail chosen operations; "another workstation" is a second local
// repository on the same file, whose change notice is a manual tick bump.
struct ApplicationScreenFixture : ::testing::Test {
    // Must stay the first member: the repositories below are initialised from temp.db in
    // declaration order, and the file has to outlive them.
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>(NetworkMode::Client);
    // The remote factory hands out this same object, so a failure set here reaches the repository
    // the page works with.
    std::shared_ptr<FaultInjectingNidoraRepository> main =
        std::make_shared<FaultInjectingNidoraRepository>(std::make_shared<LocalNidoraRepository>(temp.db));
    std::shared_ptr<FaultInjectingAuthRepository> auth =
        std::make_shared<FaultInjectingAuthRepository>(std::make_shared<LocalAuthRepository>(temp.db));
    // Not wrapped, so it keeps working while failures are injected into main.
    std::shared_ptr<LocalNidoraRepository> other = std::make_shared<LocalNidoraRepository>(temp.db);
    std::shared_ptr<RecordingDocumentServices> documents = std::make_shared<RecordingDocumentServices>();
    std::unique_ptr<AppState> state;
    // Declared after state, because the screen is built on a reference to it and must be destroyed
    // first.
    std::unique_ptr<EnrollmentApplicationScreen> screen;

    void SetUp() override {
        // Screenshots show the real look; the plain runs keep the default style.
        if (!qEnvironmentVariableIsEmpty("NIDORA_SCREENSHOTS")) AppTheme::install(*qApp);
        // Reads main and auth when it is called, not when it is set. The journal repository is
        // created on each call and has no failure wrapper.
        controller->setRemoteFactory([this](const ClientSessionHooks&) {
            RemoteRepositories r;
            r.main = main;
            r.auth = auth;
            r.journal = std::make_shared<LocalGroupJournalRepository>(temp.db);
            return r;
        });
        controller->setHttpClientPresent(true);
        // Comes after the controller is fully prepared, so the state is never handed a client
        // connection without a factory.
        state = std::make_unique<AppState>(temp.db, controller);
        state->setDocumentServices(documents);
        signIn(UserRole::Director);
    }
    // The order matters: the screen goes before the state it refers to, then remaining dialogs,
    // then pending deferred deletions while the state still exists.
    void TearDown() override {
        screen.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        flushDeletions();
        state.reset();
    }

    // Can be called again within a test to change the role; the user's id and names stay the same.
    void signIn(UserRole::Value role) {
        AuthenticatedUser user;
        user.id = QStringLiteral("u-1");
        user.username = QStringLiteral("kata");
        user.fullName = QStringLiteral("Kiss Katalin");
        user.role = UserRole(role);
        state->setCurrentUser(user);
    }

    template <class F>
    auto job(F f) {
        // Blocks until the database work is done and returns whatever the callable returned.
        return runSync(temp.db->run(std::move(f)));
    }

    // A child as an import would leave it; `edit` sets more columns.
    template <class Edit>
    void addChild(const QString& id, const QString& name, Edit edit) {
        // Inserts directly on the connection, past the repositories, so injected failures do not
        // affect seeding. The arguments are captured by value. The lambda is not mutable, so
        // `edit` must be callable as const.
        job([=](db::SqlConnection& c) {
            auto row = db::ChildrenCompanion::insert(id, name, kStamp, kStamp);
            edit(row);
            c.insert(row);
        });
    }
    void addChild(const QString& id, const QString& name) {
        addChild(id, name, [](db::ChildrenCompanion&) {});
    }
    void addNursery(const QString& id, const QString& name, bool deleted = false) {
        job([=](db::SqlConnection& c) {
            auto row = db::NurseriesCompanion::insert(id, name, kStamp, kStamp);
            row.address = QStringLiteral("4026 Debrecen, Péterfia utca 1.");
            // A deleted nursery remains in the table and is only marked by its stamp.
            if (deleted) row.deletedAt = kStamp;
            c.insert(row);
        });
    }
    db::LegalGuardian addGuardian(const QString& childId, const QString& id, const QString& name,
                                  const QString& relationship = QStringLiteral("édesanya")) {
        db::LegalGuardiansCompanion g;
        g.id = id;
        g.childId = childId;
        g.fullName = name;
        g.relationship = relationship;
        g.createdAt = kStamp;
        g.updatedAt = kStamp;
        // Saved as if from the other workstation, and the tick is not bumped here.
        runSync(other->saveGuardian(g));
        // Returns the guardian as read back from the database, not the values passed in.
        return guardian(childId, id);
    }

    // Opens the page on the child and waits until its fields are filled.
    void open(const QString& childId, int width = 1180, int height = 860) {
        // The child is selected before the screen is first built. Later calls reuse the screen,
        // and their width and height have no effect.
        state->setSelectedChildId(childId);
        if (!screen) {
            screen = std::make_unique<EnrollmentApplicationScreen>(*state);
            screen->resize(width, height);
            screen->show();
        }
        waitLoaded(childId);
    }
    bool waitLoaded(const QString& childId) {
        return waitUntil([&] {
            auto& r = state->selectedChildAggregate();
            // The loading flag alone is not enough, since the page may still show the previous
            // child; the id has to match too.
            return !r.isLoading() && screen->currentAggregate() && screen->currentAggregate()->child.id == childId;
        });
    }
    // Waits until the page has taken the read that the latest tick asked for.
    bool waitSettled() {
        // Bump the tick before calling this: with no read running, the condition already holds and
        // the wait ends at once.
        return waitUntil([&] { return !state->selectedChildAggregate().isLoading(); });
    }

    template <class W>
    W* find(const QString& name) const {
        // Gives null when no child widget has both this name and this type.
        return screen->findChild<W*>(name);
    }
    QLineEdit* field(const QString& name) const { return find<QLineEdit>(name); }
    // Replaces the field's text as the user would: select all, type.
    void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        // Typing an empty text would send no keys and leave the selected text in place, so it is
        // deleted instead.
        if (text.isEmpty())
            keyClick(edit, Qt::Key_Delete);
        else
            typeText(edit, text);
    }
    // click() does nothing on a disabled button, just as a real press would.
    void pressSave() { find<QPushButton>(QStringLiteral("saveButton"))->click(); }

    db::ChildrenData stored(const QString& id) {
        const auto job = [id](db::SqlConnection& c) {
            return c.select<db::ChildrenData>(QStringLiteral("WHERE \"id\" = ?"), {id});
        };
        // The local lambda hides the member of the same name, hence this->. at(0) throws if the
        // child does not exist.
        return this->job(job).at(0);
    }
    std::optional<ChildAggregate> aggregate(const QString& id) { return runSync(other->getChildAggregate(id)); }
    // The child must exist; an unknown guardian id throws, which fails the test.
    db::LegalGuardian guardian(const QString& childId, const QString& id) {
        const std::optional<ChildAggregate> a = aggregate(childId);
        for (const db::LegalGuardian& g : a->guardians)
            if (g.id == id) return g;
        throw std::runtime_error("no such guardian");
    }
    std::vector<db::AuditLog> auditRows() { return runSync(LocalAuthRepository(temp.db).listAuditLogs()); }
    // The table name becomes part of the SQL because a placeholder can only stand for a value.
    // Rows marked as deleted are counted too.
    qint64 count(const QString& table) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(table);
        return job([sql](db::SqlConnection& c) { return c.scalarInt(sql); });
    }
    QString snackbar() const {
        SnackbarHost* host = SnackbarHost::of(screen.get());
        // No snackbar host and no message both read as an empty text.
        return host ? host->currentMessage() : QString();
    }
    int tick() { return state->dataRefreshTick().value(); }
};

} // namespace nidora::test
