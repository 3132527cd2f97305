/*
 * Puts the agreement page on real repositories over a temporary database and gives tests the means
 * to drive it and to read what was stored. The page works through the wrappers main and auth,
 * whose calls can be made to fail by name. The repository other goes to the same file directly,
 * for seeding, for checks and for changes from outside. A test calls mount(), acts on widgets
 * found by object name, and calls settle() before it reads stored() or audits(). Document calls
 * end in a recording fake, so previews can be counted and compared.
 */
#pragma once

#include "core/auth/local_auth_repository.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/widgets/snackbar.h"
#include "features/agreement/agreement_screen.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/fault_injecting_repositories.h"
#include "support/recording_document_services.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"
#include "support/ui/widget_input.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace nidora::test {

// The documents fake that also notes what the built agreement held and how many PRINT entries
// existed when the preview opened.
class AgreementDocuments : public RecordingDocumentServices {
public:
    // Set by the fixture's SetUp(). While it is empty, previews are recorded without a count.
    std::function<int()> countPrints;
    // Gains one number per preview, so back() belongs to the latest.
    std::vector<int> printsAtPreview;
    // The status of the child as handed to the two agreement builders, "-" for none. It shows
    // whether a save reached the data before the build.
    QStringList builtStatuses;

    QCoro::Task<QByteArray> buildAgreementPdf(ChildAggregate aggregate, std::vector<db::Nursery> n,
                                              SettingsMap s) override {
        builtStatuses << aggregate.child.status.value_or("-");
        co_return co_await RecordingDocumentServices::buildAgreementPdf(aggregate, n, s);
    }
    QCoro::Task<QByteArray> buildAgreementPages36Pdf(ChildAggregate aggregate, std::vector<db::Nursery> n,
                                                     SettingsMap s) override {
        builtStatuses << aggregate.child.status.value_or("-");
        co_return co_await RecordingDocumentServices::buildAgreementPages36Pdf(aggregate, n, s);
    }
    QCoro::Task<void> showPdfPreview(BuildOperation build, QWidget* context, QString fileName, QString title) override {
        // Counted before the call is passed on, so the number stands for what was stored at the
        // moment the preview was asked for.
        if (countPrints) printsAtPreview.push_back(countPrints());
        co_await RecordingDocumentServices::showPdfPreview(build, context, fileName, title);
    }
};

// The agreement page over the real repositories on a temporary database file, reached through a
// wrapper that can fail chosen operations. "Another workstation" is a second repository on the same file.
struct AgreementFixture : ::testing::Test {
    // Declared first because the members below are built from temp.db. Members are destroyed in
    // reverse order, so the database also outlives them.
    TempDatabase temp;
    // What the page reads and writes as its main repository. Tests name calls in failing, stop
    // them at gate and count them in calls.
    std::shared_ptr<FaultInjectingNidoraRepository> main =
        std::make_shared<FaultInjectingNidoraRepository>(std::make_shared<LocalNidoraRepository>(temp.db));
    std::shared_ptr<FaultInjectingAuthRepository> auth =
        std::make_shared<FaultInjectingAuthRepository>(std::make_shared<LocalAuthRepository>(temp.db));
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>(NetworkMode::Client);
    // Not wrapped: its calls are neither failed nor held, and they do not count in main->calls.
    std::shared_ptr<LocalNidoraRepository> other = std::make_shared<LocalNidoraRepository>(temp.db);
    std::shared_ptr<LocalAuthRepository> auditLog = std::make_shared<LocalAuthRepository>(temp.db);
    std::shared_ptr<AgreementDocuments> documents = std::make_shared<AgreementDocuments>();
    std::unique_ptr<AppState> state;
    std::unique_ptr<AgreementScreen> screen;
    QStringList snackbars;
    const QString childId = QStringLiteral("child-1");
    const QString kThen = QStringLiteral("2025-01-01T08:00:00.000Z");

    void SetUp() override {
        // The factory hands out the wrappers, which is how they come between the page and the
        // database. It is in place before AppState is built.
        controller->setRemoteFactory([this](const ClientSessionHooks&) {
            return RemoteRepositories{main, auth, std::make_shared<LocalGroupJournalRepository>(temp.db)};
        });
        controller->setHttpClientPresent(true);
        state = std::make_unique<AppState>(temp.db, controller);
        state->setDocumentServices(documents);
        documents->countPrints = [this] { return int(audits(QStringLiteral("PRINT")).size()); };
        seed();
    }
    // The page holds a reference to the state, so it goes first. Deletions it has queued are run
    // while the state still exists.
    void TearDown() override {
        screen.reset();
        flushDeletions();
        state.reset();
    }

    void signIn(UserRole role) {
        state->setCurrentUser(
            AuthenticatedUser{QStringLiteral("user-1"), QStringLiteral("kata"), QStringLiteral("Teszt Kata"), role});
    }

    // A child with 4 guardians, an enrollment in nursery n1 (second choice a deleted one) and 3 fee records.
    void seed(std::optional<qint64> legacyId = 42) {
        const QString nurseryNames[] = {"Napsugár Bölcsőde", "Mókus Bölcsőde", "Régi Bölcsőde"};
        for (int n = 1; n <= 3; ++n) {
            auto nursery =
                db::NurseriesCompanion::insert(QStringLiteral("n%1").arg(n), nurseryNames[n - 1], kThen, kThen);
            nursery.address = QStringLiteral("4026 Debrecen, Fő utca %1.").arg(n);
            runSync(other->saveNursery(nursery));
        }
        // Deleted before the enrollment below names it as second choice. A save of the page has to
        // leave that reference in place.
        runSync(other->softDeleteNursery(QStringLiteral("n3")));
        auto child = db::ChildrenCompanion::insert(childId, QStringLiteral("Kiss Őszike"), kThen, kThen);
        child.legacyId = legacyId;
        child.status = QStringLiteral("Várólistás");
        child.mothersName = QStringLiteral("Nagy Ilona");
        child.birthPlace = QStringLiteral("Debrecen");
        child.birthDate = QStringLiteral("2023-05-17");
        child.taj = QStringLiteral("123456788");
        child.postalCode = QStringLiteral("4026");
        child.city = QStringLiteral("Debrecen");
        child.street = QStringLiteral("Péterfia utca");
        child.houseNumber = QStringLiteral("12.");
        runSync(other->saveChild(child));
        const QString names[] = {"Kiss Ilona", "Kiss Péter", "Nagy Mária", "Nagy József"};
        for (int g = 0; g < 4; ++g) {
            db::LegalGuardiansCompanion guardian;
            guardian.id = QStringLiteral("g%1").arg(g + 1);
            guardian.childId = childId;
            guardian.fullName = names[g];
            guardian.relationship = g < 2 ? std::optional<QString>(g == 0 ? "édesanya" : "édesapa") : std::nullopt;
            guardian.phone = QStringLiteral("+36 30 111 222%1").arg(g);
            guardian.permanentAddress = QStringLiteral("4026 Debrecen, Péterfia utca 12.");
            // Only the first guardian acts in the agreement, so ticking g2 or g3 is a real change.
            guardian.actsInAgreement = g == 0;
            // One second apart, from 08:00:00 for g1 to 08:00:03 for g4, so creation time gives
            // them a definite order. Tests take guardians[1] to be g2.
            guardian.createdAt = QStringLiteral("2025-01-01T08:00:0%1.000Z").arg(g);
            guardian.updatedAt = kThen;
            runSync(other->saveGuardian(guardian));
        }
        auto enrollment = db::EnrollmentsCompanion::insert(QStringLiteral("e1"), childId, kThen, kThen);
        enrollment.plannedStartDate = QStringLiteral("2025-09-01");
        enrollment.choice1NurseryId = QStringLiteral("n1");
        enrollment.choice2NurseryId = QStringLiteral("n3");
        enrollment.assignedNurseryId = QStringLiteral("n1");
        runSync(other->saveEnrollment(enrollment));
        const qint64 meals[] = {450, 500, 555};
        // Gives fee1 to fee3 with 450, 500 and 555 Ft, dated 2023, 2024 and 2025. Tests rely on
        // fee2 having an exemption reason and on fee3 having a care fee of 100.
        for (int f = 0; f < 3; ++f) {
            db::FeeRecordsCompanion fee;
            fee.id = QStringLiteral("fee%1").arg(f + 1);
            fee.childId = childId;
            fee.mealFeeNet = meals[f];
            fee.careFee = f == 2 ? 100 : 0;
            fee.effectiveDate = QStringLiteral("202%1-09-01").arg(3 + f);
            fee.mealExemptionReason = f == 1 ? std::optional<QString>("Régi jogcím") : std::nullopt;
            fee.createdAt = kThen;
            fee.updatedAt = kThen;
            runSync(other->saveFeeRecord(fee));
        }
    }

    // The page shown with the seeded child selected and filled.
    AgreementScreen& mount(UserRole role = UserRole::Director) {
        signIn(role);
        screen = std::make_unique<AgreementScreen>(*state);
        screen->resize(1100, 900);
        screen->show();
        // Each message is noted and put away at once, so the next one shows without waiting.
        SnackbarHost* host = SnackbarHost::of(screen.get());
        // The host is the context object, so the connection ends with it. The list belongs to the
        // fixture and keeps growing over several mounts until a test clears it.
        QObject::connect(host, &SnackbarHost::messageShown, host, [this, host](const QString& m) {
            snackbars << m;
            // Put off to the event loop, so the host is not dismissed from inside its own signal.
            QTimer::singleShot(0, host, [host] { host->dismiss(); });
        });
        state->setSelectedChildId(childId);
        // loadedChildId tells that the form has been filled. The lists behind the dropdowns load
        // on their own and are waited for as well, or choose() might not find its item.
        EXPECT_TRUE(waitUntil([&] {
            return screen->form().loadedChildId == childId && !state->nurseries().isLoading() &&
                   !state->appSettings().isLoading() && !state->mealExemptionReasons().isLoading() &&
                   !state->careExemptionReasons().isLoading() && !state->selectedChildAggregate().isLoading();
        }));
        QCoreApplication::processEvents();
        return *screen;
    }

    // Waits for the re-read after a write: the page has rendered again and nothing is pending.
    void settle() {
        // isSaving() covers the write and isLoading() the read that follows it. The result of the
        // wait is not checked, so after a timeout the caller's own expectations decide.
        waitUntil([&] { return !state->selectedChildAggregate().isLoading() && !screen->isSaving(); });
        QCoreApplication::processEvents();
    }

    // A tick and its landed re-read.
    void bumpAndSettle() {
        bool done = false;
        // Connected before the bump, so the render cannot pass unseen. The slot writes to a local
        // variable, which is why it is disconnected before returning.
        auto c = QObject::connect(screen.get(), &AgreementScreen::rendered, [&] { done = true; });
        state->dataRefreshTick().bump();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        QObject::disconnect(c);
    }

    // Reads past the wrapper, so it works while main is failing or held. The seeded child must
    // still exist, as the optional is dereferenced at once.
    ChildAggregate stored() { return *runSync(other->getChildAggregate(childId)); }

    // Entries of one action straight from the table, in the order they were inserted, so back() is
    // the latest. result() blocks until the job has run.
    std::vector<db::AuditLog> audits(const QString& action) {
        auto job = [action](db::SqlConnection& c) {
            return c.select<db::AuditLog>(QStringLiteral("WHERE \"action\" = ? ORDER BY \"rowid\""), {action});
        };
        return temp.db->submit(std::move(job)).result();
    }

    // Needs a mounted page. Gives null when no child of that name exists or it is not a W.
    template <class W = QWidget>
    W* find(const QString& name) {
        return screen->findChild<W*>(name);
    }

    // Whether the page offers the widget: it exists and is not hidden (a tab not shown counts).
    bool shown(const QString& name) {
        QWidget* w = find(name);
        return w && !w->isHidden();
    }

    // Picks an item of a dropdown as a user does: the keyboard on the closed box.
    void choose(QComboBox* box, const QString& text) {
        ASSERT_NE(box, nullptr);
        // A box on a tab behind takes no focus, so its tab is brought forward first. The page
        // stays on that tab afterwards.
        screen->findChild<QTabWidget*>(QStringLiteral("agreementTabs"))->setCurrentIndex(1);
        const int target = box->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        box->setFocus();
        // Home goes to row 0 and Down follows once per row, so row 2 takes Home, Down, Down. The
        // box passes through the rows between, and the form can turn dirty even when it ends on
        // the value it had.
        keyClick(box, Qt::Key_Home);
        for (int i = 0; i < target; ++i) keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentIndex(), target);
    }
};

} // namespace nidora::test
