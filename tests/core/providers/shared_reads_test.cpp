/*
 * Checks when AppState's shared reads start, repeat and land, using fake repositories that count
 * the calls they receive. The fixture's controller gets a factory that builds a new trio of fakes
 * on each call, and the tests compare the newest trio's counters after each trigger. A read starts
 * when somebody asks for it, repeats after a change of filter, refresh tick or repositories, and
 * keeps its last value meanwhile. The usual order is to trigger, wait with settled, let surplus
 * events run with drainEvents, and only then count.
 */
#include "core/providers/app_state.h"

#include "support/async_test.h"
#include "support/fake_auth_repository.h"
#include "support/fake_group_journal_repository.h"
#include "support/fake_network_controller.h"
#include "support/fake_nidora_repository.h"
#include "support/temp_database.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace nidora;
using nidora::test::FakeNidoraRepository;

namespace {

// The shared reads over fake repositories, handed out by a workstation's controller.
struct SharedReadsTest : ::testing::Test {
    test::TempDatabase temp;
    std::shared_ptr<test::FakeNetworkController> controller =
        std::make_shared<test::FakeNetworkController>(NetworkMode::Client);
    std::vector<std::shared_ptr<FakeNidoraRepository>> mains;
    std::vector<std::shared_ptr<test::FakeAuthRepository>> auths;
    std::vector<std::shared_ptr<test::FakeGroupJournalRepository>> journals;
    // Declared last so that it is destroyed first, while the database, the controller and the
    // fakes still exist.
    std::unique_ptr<AppState> state;

    void SetUp() override {
        // The factory has to be in place before a trio is needed: main() and counts() call back()
        // on these vectors, which is undefined while they are empty. Each further call appends a
        // trio, and the older ones stay available for inspection.
        controller->setRemoteFactory([this](const ClientSessionHooks& hooks) {
            mains.push_back(std::make_shared<FakeNidoraRepository>());
            auths.push_back(std::make_shared<test::FakeAuthRepository>(hooks));
            journals.push_back(std::make_shared<test::FakeGroupJournalRepository>());
            return RemoteRepositories{mains.back(), auths.back(), journals.back()};
        });
        controller->setHttpClientPresent(true);
        state = std::make_unique<AppState>(temp.db, controller);
    }

    // The newest repository. After a network change this is a different object whose counters
    // start at zero, so a reference taken earlier still points at the old one.
    FakeNidoraRepository& main() { return *mains.back(); }

    std::vector<AsyncResourceBase*> allReads() {
        return {&state->appSettings(),      &state->mealExemptionReasons(),   &state->careExemptionReasons(),
                &state->nurseries(),        &state->enrollmentReasons(),      &state->availableYears(),
                &state->childrenList(),     &state->selectedChildAggregate(), &state->usersList(),
                &state->groupJournalsList()};
    }

    // Lets every posted read run and land.
    static bool settled(const std::vector<AsyncResourceBase*>& reads) {
        // Asking isLoading() counts as asking for the value, so this also starts reads nobody has
        // wanted yet. The loop stops at the first read still loading, so those further down the
        // list are looked at only once the earlier ones have landed.
        return test::waitUntil([&] {
            for (AsyncResourceBase* r : reads)
                if (r->isLoading()) return false;
            return true;
        });
    }
    // Waits for no condition; it only gives a surplus read a few passes to show itself, so that a
    // count taken afterwards would reveal one read too many.
    static void drainEvents() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // The order of the fields is the order of the numbers in every expected value below. Meal and
    // care reasons share the exemptions field, so one full round adds 2 there and 1 elsewhere.
    struct Counts {
        int settings, nurseries, reasons, years, exemptions, children, aggregates, users, journals;
        bool operator==(const Counts&) const = default;
    };
    // Counts on the newest trio only. The casts are needed because brace initialisation does not
    // allow a size_t to narrow to int.
    Counts counts() {
        const FakeNidoraRepository& m = main();
        return {m.settingsCalls,
                m.nurseryCalls,
                m.enrollmentReasonCalls,
                m.yearCalls,
                int(m.exemptionCategories.size()),
                int(m.childListCalls.size()),
                int(m.aggregateCalls.size()),
                auths.back()->listUsersCalls,
                journals.back()->listJournalsCalls};
    }
};

// A missing value and an empty list both give an empty vector, so a comparison of names cannot
// tell them apart.
std::vector<QString> namesOf(const std::optional<std::vector<ChildSummary>>& list) {
    std::vector<QString> out;
    if (list)
        for (const ChildSummary& s : *list) out.push_back(s.child.fullName);
    return out;
}

} // namespace

TEST_F(SharedReadsTest, NothingIsReadBeforeSomebodyAsks) {
    drainEvents();
    EXPECT_EQ(counts(), (Counts{0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Triggers alone must not start a read: there is nothing to refresh until somebody has asked.
    state->dataRefreshTick().bump();
    state->setSearchQuery(QStringLiteral("kiss"));
    drainEvents();
    EXPECT_EQ(counts(), (Counts{0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Reading a value starts one read; so does connecting to the change signal.
    EXPECT_TRUE(state->appSettings().isLoading());
    // The empty slot is deliberate, since the connection itself is the request for the value.
    QObject::connect(&state->nurseries(), &AsyncResourceBase::changed, [] {});
    ASSERT_TRUE(settled({&state->appSettings(), &state->nurseries()}));
    drainEvents();
    EXPECT_EQ(counts(), (Counts{1, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SharedReadsTest, TheAggregateNeedsASelectedChild) {
    auto& aggregate = state->selectedChildAggregate();
    ASSERT_TRUE(settled({&aggregate}));
    ASSERT_TRUE(aggregate.hasValue());
    // There are two layers of optional here: the outer one says that a read has landed, the inner
    // one whether there is a child. With nobody selected the read lands at once with an empty
    // inner value.
    EXPECT_FALSE(aggregate.value()->has_value());
    // A rebuilt repository does not matter while no child is selected.
    controller->publishMode(NetworkMode::Client);
    drainEvents();
    // Looks at every repository built so far, because the publication may have added one and
    // main() would show only the last.
    for (const auto& m : mains) EXPECT_TRUE(m->aggregateCalls.empty());

    state->setSelectedChildId(QStringLiteral("c1"));
    ASSERT_TRUE(settled({&aggregate}));
    EXPECT_EQ(main().aggregateCalls, std::vector<QString>{QStringLiteral("c1")});
    ASSERT_TRUE(aggregate.value()->has_value());
    EXPECT_EQ((*aggregate.value())->child.id, QStringLiteral("c1"));

    state->dataRefreshTick().bump();
    ASSERT_TRUE(settled({&aggregate}));
    EXPECT_EQ(main().aggregateCalls.size(), 2u);

    state->setSelectedChildId(std::nullopt);
    ASSERT_TRUE(settled({&aggregate}));
    EXPECT_FALSE(aggregate.value()->has_value());
    // Clearing the selection gives an empty result without asking the repository, so the count
    // stays at 2.
    EXPECT_EQ(main().aggregateCalls.size(), 2u);
}

TEST_F(SharedReadsTest, AFilterReRunsOnlyTheChildListAndABumpReRunsEverything) {
    // Without a selected child the aggregate would make no call, and its counter would stay 0
    // instead of the 1 expected below.
    state->setSelectedChildId(QStringLiteral("c1"));
    const auto reads = allReads();
    ASSERT_TRUE(settled(reads));
    const Counts first{1, 1, 1, 1, 2, 1, 1, 1, 1};
    ASSERT_EQ(counts(), first);

    const std::function<void()> filters[] = {
        [&] { state->setSearchQuery(QStringLiteral("kiss")); },
        [&] { state->setStatusFilter(QStringLiteral("Várólistás")); },
        [&] { state->setSelectedYear(2024); },
    };
    Counts expected = first;
    // The filters add up rather than replace each other, so the last call carries all three. Only
    // the children counter moves, from 1 to 4 over the loop.
    for (const auto& change : filters) {
        change();
        ASSERT_TRUE(settled(reads));
        drainEvents();
        ++expected.children;
        EXPECT_EQ(counts(), expected);
    }
    const ChildListFilter& last = main().childListCalls.back();
    EXPECT_EQ(last.search, QStringLiteral("kiss"));
    EXPECT_EQ(last.status, QStringLiteral("Várólistás"));
    EXPECT_EQ(last.year, 2024);

    state->dataRefreshTick().bump();
    ASSERT_TRUE(settled(reads));
    drainEvents();
    // The tick repeats each read once: 1 becomes 2, the exemptions go from 2 to 4, and the child
    // list from 4 to 5.
    EXPECT_EQ(counts(), (Counts{2, 2, 2, 2, 4, expected.children + 1, 2, 2, 2}));
    EXPECT_EQ(main().exemptionCategories, (std::vector<QString>{QStringLiteral("meal"), QStringLiteral("care"),
                                                                QStringLiteral("meal"), QStringLiteral("care")}));
}

TEST_F(SharedReadsTest, TriggersOfOneTurnMakeOneRead) {
    auto& children = state->childrenList();
    ASSERT_TRUE(settled({&children}));

    state->setSearchQuery(QStringLiteral("nagy"));
    state->setStatusFilter(QStringLiteral("Felvételt nyert"));
    state->setSelectedYear(2025);
    state->dataRefreshTick().bump();
    state->dataRefreshTick().bump();
    ASSERT_TRUE(settled({&children}));
    drainEvents();

    // Five triggers make one additional read, 2 with the first one. It carries the last values
    // set, so the filter is taken when the read starts and not at the first trigger.
    ASSERT_EQ(main().childListCalls.size(), 2u);
    EXPECT_EQ(main().childListCalls.back().search, QStringLiteral("nagy"));
    EXPECT_EQ(main().childListCalls.back().year, 2025);
}

TEST_F(SharedReadsTest, ASlowEarlierReadNeverOverwritesANewerOne) {
    // Both orders of completion: the newer answer first, and the older one first.
    for (const bool newerFirst : {true, false}) {
        SCOPED_TRACE(newerFirst ? "newer answers first" : "older answers first");
        // While this is set, the fake parks list reads until they are released by index. Released
        // entries keep their place, so each round clears the vector to make 0 the older read and 1
        // the newer.
        main().holdChildLists = true;
        main().pendingChildLists.clear();
        auto& children = state->childrenList();

        state->setSearchQuery(QStringLiteral("a"));
        (void)children.value(); // starts the first round's read; the second round's is already due
        // The first read must be under way before the query changes again, or the two changes
        // would merge into a single read.
        ASSERT_TRUE(test::waitUntil([&] { return main().pendingChildLists.size() == 1; }));
        state->setSearchQuery(QStringLiteral("ab"));
        ASSERT_TRUE(test::waitUntil([&] { return main().pendingChildLists.size() == 2; }));
        EXPECT_EQ(main().pendingChildLists[1].filter.search, QStringLiteral("ab"));

        const std::vector<ChildSummary> older{test::childSummaryNamed("1", QStringLiteral("Régi"))};
        const std::vector<ChildSummary> newer{test::childSummaryNamed("2", QStringLiteral("Friss"))};
        if (newerFirst) {
            main().releaseChildList(1, newer);
            ASSERT_TRUE(test::waitUntil([&] { return !children.isLoading(); }));
            // This answer arrives after the newer one has landed and must be dropped.
            main().releaseChildList(0, older);
        } else {
            main().releaseChildList(0, older);
            drainEvents();
            // The older answer neither ends the loading state nor becomes visible, because the
            // newer read is still out.
            EXPECT_TRUE(children.isLoading());
            EXPECT_NE(namesOf(children.value()), std::vector<QString>{QStringLiteral("Régi")});
            main().releaseChildList(1, newer);
        }
        ASSERT_TRUE(test::waitUntil([&] { return !children.isLoading(); }));
        drainEvents();
        EXPECT_EQ(namesOf(children.value()), std::vector<QString>{QStringLiteral("Friss")});
        EXPECT_FALSE(children.isLoading());
        state->setSearchQuery(QString());
        // Lifted in the same turn as the query is cleared, before the read this causes has begun;
        // a parked read would never be released and settled could not succeed.
        main().holdChildLists = false;
        ASSERT_TRUE(settled({&children}));
    }
}

TEST_F(SharedReadsTest, ThePreviousValueStaysWhileReReading) {
    main().holdChildLists = true;
    auto& children = state->childrenList();
    (void)children.value();
    ASSERT_TRUE(test::waitUntil([&] { return main().pendingChildLists.size() == 1; }));
    main().releaseChildList(0, {test::childSummaryNamed("1", QStringLiteral("Első"))});
    ASSERT_TRUE(settled({&children}));

    // Connected after the first value has landed, so only the re-read is counted: one signal when
    // it begins and one when its answer arrives.
    int announcements = 0;
    QObject::connect(&children, &AsyncResourceBase::changed, [&] { ++announcements; });
    state->dataRefreshTick().bump();
    ASSERT_TRUE(test::waitUntil([&] { return main().pendingChildLists.size() == 2; }));
    EXPECT_TRUE(children.isLoading());
    EXPECT_EQ(announcements, 1); // the read began
    EXPECT_EQ(namesOf(children.value()), std::vector<QString>{QStringLiteral("Első")});

    main().releaseChildList(1, {test::childSummaryNamed("2", QStringLiteral("Második"))});
    ASSERT_TRUE(settled({&children}));
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(namesOf(children.value()), std::vector<QString>{QStringLiteral("Második")});
}

TEST_F(SharedReadsTest, AFailureIsShownAndTheNextTickReadsAgain) {
    auto& settings = state->appSettings();
    main().settings.insert(QStringLiteral("institution_name"), QStringLiteral("Napsugár"));
    ASSERT_TRUE(settled({&settings}));
    ASSERT_FALSE(settings.hasError());

    main().settingsFailure = QStringLiteral("A Főgép nem érhető el.");
    state->dataRefreshTick().bump();
    ASSERT_TRUE(settled({&settings}));
    EXPECT_TRUE(settings.hasError());
    EXPECT_EQ(settings.errorMessage(), QStringLiteral("A Főgép nem érhető el."));
    ASSERT_TRUE(settings.hasValue()); // the last good value stays readable
    EXPECT_EQ(settings.value()->value(QStringLiteral("institution_name")), QStringLiteral("Napsugár"));
    // value() still gives the old settings after a failure, but result() reports the failure by
    // throwing.
    EXPECT_THROW(test::runSync(settings.result()), AppError);

    main().settingsFailure.reset();
    state->dataRefreshTick().bump();
    ASSERT_TRUE(settled({&settings}));
    EXPECT_FALSE(settings.hasError());
    // Asking twice gives the value twice: handing it out must not use it up.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(test::runSync(settings.result()).value(QStringLiteral("institution_name")),
                  QStringLiteral("Napsugár"));
    EXPECT_EQ(settings.value()->size(), 1u);
}

TEST_F(SharedReadsTest, NewRepositoriesAreReadOnceAfterANetworkChange) {
    const auto reads = allReads();
    ASSERT_TRUE(settled(reads));
    const std::size_t built = mains.size();

    // A publication and a tick in the same turn, as on a mode switch.
    controller->publishMode(NetworkMode::Client);
    state->dataRefreshTick().bump();
    ASSERT_TRUE(settled(reads));
    drainEvents();
    ASSERT_EQ(mains.size(), built + 1);
    // The counters belong to the new trio, so 1 means that publication and tick together caused
    // one read, not two. The aggregate stays at 0 because no child is selected.
    EXPECT_EQ(counts(), (Counts{1, 1, 1, 1, 2, 1, 0, 1, 1}));
}

TEST_F(SharedReadsTest, ResultWaitsForTheReadInFlight) {
    main().holdChildLists = true;
    auto& children = state->childrenList();
    std::optional<std::vector<ChildSummary>> got;
    // The coroutine takes its references as parameters and captures nothing, so it does not depend
    // on the closure object. Both targets are declared before the task and outlive it.
    auto waiter = [](AsyncResource<std::vector<ChildSummary>>& r,
                     std::optional<std::vector<ChildSummary>>& out) -> QCoro::Task<void> { out = co_await r.result(); };
    // Nobody has asked for the list before this, so result() itself has to start the read and then
    // wait for it.
    auto task = waiter(children, got);
    ASSERT_TRUE(test::waitUntil([&] { return main().pendingChildLists.size() == 1; }));
    EXPECT_FALSE(got.has_value());
    main().releaseChildList(0, {test::childSummaryNamed("1", QStringLiteral("Kész"))});
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(namesOf(got), std::vector<QString>{QStringLiteral("Kész")});
}
