/*
 * Checks that the audit tab keeps the result of its latest search when earlier queries finish
 * after it. A repository double holds every audit query open on a promise, and the test answers
 * them in an order of its choosing. The double reaches the tab through the controller's remote
 * factory, which is used in client mode.
 */
#include "features/settings/tabs/audit_log_tab.h"
#include "settings_fixture.h"
#include "support/fake_group_journal_repository.h"
#include "support/fake_nidora_repository.h"

#include <QCoroFuture>
#include <QPromise>

using namespace nidora;
using namespace nidora::test;

namespace {

// A main machine's user repository whose audit queries wait until the test answers them.
class HeldAuditRepository final : public AuthRepository {
public:
    // The promise is shared because the suspended query and this list both need it, and QPromise
    // itself cannot be copied.
    struct Pending {
        QString search;
        std::shared_ptr<QPromise<std::vector<db::AuditLog>>> promise;
    };
    // Kept in call order. Answered entries are not removed, so an index stays valid for the whole
    // test.
    std::vector<Pending> pending;

    // Completes one held query with a single row whose label tells which answer it was. The result
    // is added before finish(), since a finished promise takes no more results. Each index may be
    // answered once and must already exist.
    void answer(std::size_t index, const QString& label) {
        db::AuditLog e;
        e.id = label;
        e.timestamp = QStringLiteral("2026-01-01T10:00:00Z");
        e.username = QStringLiteral("kata");
        e.userRole = QStringLiteral("clerk");
        e.action = QStringLiteral("PRINT");
        e.entityType = QStringLiteral("child");
        e.entityLabel = label;
        pending[index].promise->addResult(std::vector<db::AuditLog>{e});
        pending[index].promise->finish();
    }

    // This and the other overrides up to the audit query finish at once with empty results; only
    // the audit query is held back.
    QCoro::Task<std::optional<AuthenticatedUser>> signIn(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<std::vector<db::User>> listUsers() override { co_return std::vector<db::User>{}; }
    QCoro::Task<void> createUser(QString, QString, QString, UserRole) override { co_return; }
    QCoro::Task<void> updateUser(QString, QString, UserRole, bool) override { co_return; }
    QCoro::Task<void> changePassword(QString, QString, bool) override { co_return; }
    QCoro::Task<void> logAudit(QString, QString, QString, QString, std::optional<AuthenticatedUser>,
                               std::optional<QString>) override {
        co_return;
    }
    // Records the query before suspending, so the test can see it as soon as it is made. It
    // resumes once answer() finishes the promise. The filters other than the search text are
    // ignored.
    QCoro::Task<std::vector<db::AuditLog>> listAuditLogs(QString search, std::optional<QString>, std::optional<QString>,
                                                         int) override {
        auto promise = std::make_shared<QPromise<std::vector<db::AuditLog>>>();
        promise->start();
        pending.push_back({search, promise});
        QFuture<std::vector<db::AuditLog>> future = promise->future();
        co_return co_await future;
    }
};

class AuditRaceTest : public SettingsFixture {};

} // namespace

TEST_F(AuditRaceTest, OnlyTheNewestAnswerLands) {
    auto held = std::make_shared<HeldAuditRepository>();
    // The lambda holds the same shared object as the test, so queries made by the tab show up in
    // held->pending. The factory is set before client mode is published, so that it is ready when
    // needed.
    controller->setRemoteFactory([held](const ClientSessionHooks&) {
        return RemoteRepositories{std::make_shared<FakeNidoraRepository>(), held,
                                  std::make_shared<FakeGroupJournalRepository>()};
    });
    controller->publishMode(NetworkMode::Client);
    controller->setHttpClientPresent(true);
    mount(SettingsScreen::AuditLog);
    auto* tab = qobject_cast<AuditLogTab*>(screen->tabWidget(SettingsScreen::AuditLog));
    // The mount makes a query of its own. Waiting for it before typing fixes it as index 0.
    ASSERT_TRUE(waitUntil([&] { return held->pending.size() == 1; }));
    auto* search = find<QLineEdit>(QStringLiteral("auditSearch"));
    // Each text change starts its own query, so "k" becomes index 1 and "ko" index 2, three in
    // all.
    search->setText(QStringLiteral("k"));
    search->setText(QStringLiteral("ko"));
    ASSERT_TRUE(waitUntil([&] { return held->pending.size() == 3; }));
    EXPECT_EQ(held->pending[2].search, QStringLiteral("ko"));

    // Answers come back in reverse: only the one for the newest text is shown.
    held->answer(2, QStringLiteral("newest"));
    held->answer(1, QStringLiteral("older"));
    held->answer(0, QStringLiteral("oldest"));
    ASSERT_TRUE(waitUntil([&] { return tab->stateName() == QStringLiteral("list"); }));
    // The list state may be reached on the first answer alone. These extra rounds give the two
    // late answers time to arrive and replace the entries if the tab accepted them.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // Stops the test on an empty list, where front() would be undefined.
    ASSERT_EQ(tab->entries().size(), 1u);
    EXPECT_EQ(tab->entries().front().entityLabel, QStringLiteral("newest"));
    EXPECT_EQ(tab->countText(), QStringLiteral("1 bejegyzés"));
}
