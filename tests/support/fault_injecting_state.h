#pragma once

#include "core/auth/local_auth_repository.h"
#include "core/providers/app_state.h"
#include "core/repositories/local_nidora_repository.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include "support/fake_network_controller.h"
#include "support/fault_injecting_repositories.h"
#include "support/temp_database.h"

#include <memory>

namespace nidora::test {

// An application state whose repositories are the real local ones on a temporary SQLite file,
// each behind a fault-injecting wrapper (handed out the way a workstation's controller hands out
// its repositories). `main` and `auth` are the wrappers in use.
struct FaultInjectingState {
    TempDatabase temp;
    std::shared_ptr<FakeNetworkController> controller = std::make_shared<FakeNetworkController>(NetworkMode::Client);
    std::shared_ptr<FaultInjectingNidoraRepository> main;
    std::shared_ptr<FaultInjectingAuthRepository> auth;
    std::unique_ptr<AppState> state;

    FaultInjectingState() {
        controller->setRemoteFactory([this](const ClientSessionHooks&) {
            main = std::make_shared<FaultInjectingNidoraRepository>(std::make_shared<LocalNidoraRepository>(temp.db));
            auth = std::make_shared<FaultInjectingAuthRepository>(std::make_shared<LocalAuthRepository>(temp.db));
            return RemoteRepositories{main, auth, std::make_shared<LocalGroupJournalRepository>(temp.db)};
        });
        controller->setHttpClientPresent(true);
        state = std::make_unique<AppState>(temp.db, controller);
    }

    // A signed-in user of this role.
    void signIn(UserRole role) {
        AuthenticatedUser user;
        user.id = QStringLiteral("u-") + role.code();
        user.username = role.code();
        user.fullName = QStringLiteral("Teszt ") + role.label();
        user.role = role;
        state->setCurrentUser(user);
    }
};

} // namespace nidora::test
