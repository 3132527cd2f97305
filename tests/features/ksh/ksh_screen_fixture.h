/*
 * Builds the statistics page on an AppState whose repositories are fakes, made by the remote
 * factory of a fake controller in Client mode. The factory reads children and nurseryNames each
 * time it runs and records the new repository in mains, so the newest one can be reached later.
 * mount() then creates the page and waits for its first report, and replaceChildren() needs that
 * page to exist.
 */
#pragma once

#include "core/providers/app_state.h"
#include "core/widgets/save_file_chooser.h"
#include "features/ksh/ksh_report_screen.h"

#include "support/async_test.h"
#include "support/fake_auth_repository.h"
#include "support/fake_group_journal_repository.h"
#include "support/fake_network_controller.h"
#include "support/fake_nidora_repository.h"
#include "support/ksh_register.h"
#include "support/temp_database.h"
#include "support/ui/open_dialogs.h"

#include <gtest/gtest.h>

namespace nidora::test {

// The statistics page over fake repositories, as a workstation's controller hands them out.
struct KshScreenFixture : ::testing::Test {
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>(NetworkMode::Client);
    std::vector<std::shared_ptr<FakeNidoraRepository>> mains;
    std::unique_ptr<AppState> state;
    std::unique_ptr<KshReportScreen> screen;
    std::vector<ChildSummary> children = handCountedRegister();
    std::vector<QString> nurseryNames = {QStringLiteral("Napsugár"), QStringLiteral("Mókus")};

    void SetUp() override {
        controller->setRemoteFactory([this](const ClientSessionHooks& hooks) {
            auto main = std::make_shared<FakeNidoraRepository>();
            main->children = children;
            main->settings.insert(QStringLiteral("institution_name"), QStringLiteral("Napsugár \"Kék\" Bölcsőde"));
            for (const QString& name : nurseryNames) {
                db::Nursery n;
                n.id = name;
                n.name = name;
                main->nurseryRows.push_back(n);
            }
            mains.push_back(main);
            return RemoteRepositories{main, std::make_shared<FakeAuthRepository>(hooks),
                                      std::make_shared<FakeGroupJournalRepository>()};
        });
        controller->setHttpClientPresent(true);
        state = std::make_unique<AppState>(temp.db, controller);
    }
    void TearDown() override {
        // The page is built on *state, so it goes first and its pending deletions run while the
        // state still exists. Resetting the chooser keeps a test's override out of the next test.
        screen.reset();
        flushDeletions();
        state.reset();
        SaveFileChooser::setForTesting({});
    }

    // Call this only once the factory has run, since back() on an empty vector is undefined.
    FakeNidoraRepository& main() { return *mains.back(); }

    // The page shown and its first report built; the statistics year of the hand-counted register.
    KshReportScreen& mount(std::optional<int> year = 2025) {
        screen = std::make_unique<KshReportScreen>(*state);
        screen->resize(1320, 820);
        screen->show();
        EXPECT_TRUE(waitUntil([&] { return screen->report() != nullptr; }));
        // With nullopt the page keeps its own year.
        if (year) screen->setTargetYear(*year);
        return *screen;
    }

    // New children, read at the next tick.
    void replaceChildren(std::vector<ChildSummary> next) {
        // The fixture's copy feeds a repository built later, the fake's copy the next read; the
        // copy comes first because the second line moves next away.
        children = next;
        main().children = std::move(next);
        const auto before = screen->report();
        state->dataRefreshTick().bump();
        EXPECT_TRUE(waitUntil([&] { return screen->report() != before; }));
    }
};

} // namespace nidora::test
