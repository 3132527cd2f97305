#include "core/providers/app_state.h"

#include "core/auth/local_auth_repository.h"
#include "core/backup/cloud_backup_service.h"
#include "core/database/app_database.h"
#include "core/pdf/document_services.h"
#include "core/repositories/local_nidora_repository.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include <QPointer>

namespace nidora {

namespace {

// Runs `call` on the repository and keeps the repository alive until the call has completed, even
// when the state rebuilds its repositories meanwhile. `call` takes its arguments by value.
template <class T, class Repo, class Call>
QCoro::Task<T> readFrom(std::shared_ptr<Repo> repository, Call call) {
    co_return co_await call(*repository);
}

template <class T>
QCoro::Task<T> ready(T value) {
    co_return value;
}

QCoro::Task<void> nothing() {
    co_return;
}

// Starts a task nobody waits for; its failure is dropped, as nobody could act on it.
QCoro::Task<void> runDetached(std::function<QCoro::Task<void>()> start) {
    try {
        co_await start();
    } catch (...) {}
}

void startDetached(std::function<QCoro::Task<void>()> start) {
    auto task = runDetached(std::move(start));
    Q_UNUSED(task); // the coroutine keeps running after its handle is dropped
}

} // namespace

AppState::AppState(std::shared_ptr<AppDatabase> database, std::shared_ptr<NetworkController> networkController,
                   QObject* parent)
    : QObject(parent), database_(std::move(database)), networkController_(std::move(networkController)) {
    if (!database_) throw AppError(QStringLiteral("appDatabaseProvider must be overridden in main()"));
    if (!networkController_) throw AppError(QStringLiteral("networkControllerProvider must be overridden in main()"));

    rebuildRepositories();
    createResources();

    // Every publication is a change, also one that leaves the mode alone. The HTTP client is
    // watched as well: a workstation must work against its main machine as soon as the client is
    // there, never against its own file.
    connect(networkController_.get(), &NetworkController::stateChanged, this, [this] { rebuildRepositories(); });
    connect(networkController_.get(), &NetworkController::httpClientChanged, this, [this] { rebuildRepositories(); });
}

AppState::~AppState() = default;

void AppState::rebuildRepositories() {
    const NetworkMode mode = networkController_->state().config.mode;
    const QPointer<NetworkController> controller(networkController_.get());

    std::optional<RemoteRepositories> remote;
    if (mode == NetworkMode::Client && networkController_->hasHttpClient()) {
        ClientSessionHooks hooks;
        hooks.onSignedIn = [controller](const AuthenticatedUser&) {
            startDetached([controller] { return controller ? controller->onClientSignedIn() : nothing(); });
        };
        hooks.onSignedOut = [controller] {
            startDetached([controller] { return controller ? controller->onClientSignedOut() : nothing(); });
        };
        remote = networkController_->remoteRepositories(std::move(hooks));
        if (remote && (!remote->main || !remote->auth || !remote->journal)) remote.reset();
    }

    if (remote) {
        nidoraRepository_ = std::move(remote->main);
        authRepository_ = std::move(remote->auth);
        groupJournalRepository_ = std::move(remote->journal);
    } else {
        ChangeCallback onChange;
        if (mode == NetworkMode::Server) {
            onChange = [controller](const QString& kind, const std::optional<QString>& id) {
                if (!controller) return;
                try {
                    controller->notifyLocalServerMutation(kind, id);
                } catch (...) {
                    // An announcement that fails must not turn the committed write into a failure.
                }
            };
        }
        nidoraRepository_ = std::make_shared<LocalNidoraRepository>(database_, onChange);
        authRepository_ = std::make_shared<LocalAuthRepository>(database_);
        groupJournalRepository_ = std::make_shared<LocalGroupJournalRepository>(database_, onChange);
    }
    cloudBackupService_ = std::make_shared<CloudBackupService>(database_, nidoraRepository_);

    Q_EMIT nidoraRepositoryChanged();
    Q_EMIT authRepositoryChanged();
    Q_EMIT groupJournalRepositoryChanged();
    Q_EMIT cloudBackupServiceChanged();
}

void AppState::createResources() {
    using ExemptionList = std::vector<db::FeeExemptionReason>;

    appSettings_ = std::make_unique<AsyncResource<SettingsMap>>([this] {
        return readFrom<SettingsMap>(nidoraRepository_, [](NidoraRepository& r) { return r.getSettings(); });
    });
    mealExemptionReasons_ = std::make_unique<AsyncResource<ExemptionList>>([this] {
        return readFrom<ExemptionList>(
            nidoraRepository_, [](NidoraRepository& r) { return r.getFeeExemptionReasons(QStringLiteral("meal")); });
    });
    careExemptionReasons_ = std::make_unique<AsyncResource<ExemptionList>>([this] {
        return readFrom<ExemptionList>(
            nidoraRepository_, [](NidoraRepository& r) { return r.getFeeExemptionReasons(QStringLiteral("care")); });
    });
    nurseries_ = std::make_unique<AsyncResource<std::vector<db::Nursery>>>([this] {
        return readFrom<std::vector<db::Nursery>>(nidoraRepository_,
                                                  [](NidoraRepository& r) { return r.getNurseries(); });
    });
    enrollmentReasons_ = std::make_unique<AsyncResource<std::vector<db::EnrollmentReason>>>([this] {
        return readFrom<std::vector<db::EnrollmentReason>>(
            nidoraRepository_, [](NidoraRepository& r) { return r.getEnrollmentReasons(); });
    });
    availableYears_ = std::make_unique<AsyncResource<std::vector<int>>>([this] {
        return readFrom<std::vector<int>>(nidoraRepository_, [](NidoraRepository& r) { return r.getAvailableYears(); });
    });
    childrenList_ = std::make_unique<AsyncResource<std::vector<ChildSummary>>>([this] {
        ChildListFilter filter{searchQuery_, selectedYear_, statusFilter_};
        return readFrom<std::vector<ChildSummary>>(nidoraRepository_,
                                                   [filter](NidoraRepository& r) { return r.listChildren(filter); });
    });
    selectedChildAggregate_ = std::make_unique<AsyncResource<std::optional<ChildAggregate>>>(
        [this]() -> QCoro::Task<std::optional<ChildAggregate>> {
            if (!selectedChildId_) return ready<std::optional<ChildAggregate>>(std::nullopt);
            const QString id = *selectedChildId_;
            return readFrom<std::optional<ChildAggregate>>(
                nidoraRepository_, [id](NidoraRepository& r) { return r.getChildAggregate(id); });
        });
    usersList_ = std::make_unique<AsyncResource<std::vector<db::User>>>([this] {
        return readFrom<std::vector<db::User>>(authRepository_, [](AuthRepository& r) { return r.listUsers(); });
    });
    groupJournalsList_ = std::make_unique<AsyncResource<std::vector<db::GroupJournal>>>([this] {
        return readFrom<std::vector<db::GroupJournal>>(groupJournalRepository_,
                                                       [](GroupJournalRepository& r) { return r.listJournals(); });
    });

    AsyncResourceBase* const mainReads[] = {
        appSettings_.get(),       mealExemptionReasons_.get(), careExemptionReasons_.get(), nurseries_.get(),
        enrollmentReasons_.get(), availableYears_.get(),       childrenList_.get()};
    AsyncResourceBase* const allReads[] = {
        appSettings_.get(),      mealExemptionReasons_.get(),   careExemptionReasons_.get(),
        nurseries_.get(),        enrollmentReasons_.get(),      availableYears_.get(),
        childrenList_.get(),     selectedChildAggregate_.get(), usersList_.get(),
        groupJournalsList_.get()};

    for (AsyncResourceBase* r : allReads)
        connect(&dataRefreshTick_, &DataRefreshTickNotifier::changed, r, &AsyncResourceBase::refresh);
    for (AsyncResourceBase* r : mainReads)
        connect(this, &AppState::nidoraRepositoryChanged, r, &AsyncResourceBase::refresh);
    // Without a selected child the aggregate does not depend on the repository at all.
    connect(this, &AppState::nidoraRepositoryChanged, selectedChildAggregate_.get(), [this] {
        if (selectedChildId_) selectedChildAggregate_->refresh();
    });
    connect(this, &AppState::authRepositoryChanged, usersList_.get(), &AsyncResourceBase::refresh);
    connect(this, &AppState::groupJournalRepositoryChanged, groupJournalsList_.get(), &AsyncResourceBase::refresh);

    connect(this, &AppState::searchQueryChanged, childrenList_.get(), &AsyncResourceBase::refresh);
    connect(this, &AppState::statusFilterChanged, childrenList_.get(), &AsyncResourceBase::refresh);
    connect(this, &AppState::selectedYearChanged, childrenList_.get(), &AsyncResourceBase::refresh);
    connect(this, &AppState::selectedChildIdChanged, selectedChildAggregate_.get(), &AsyncResourceBase::refresh);
}

void AppState::setCurrentUser(std::optional<AuthenticatedUser> user) {
    currentUser_ = std::move(user);
    const Permissions before = permissions_;
    permissions_ = permissionsFor(currentUser_);
    Q_EMIT currentUserChanged(currentUser_);
    if (!(permissions_ == before)) Q_EMIT permissionsChanged();
}

void AppState::setSelectedNavIndex(int index) {
    if (selectedNavIndex_ == index) return;
    selectedNavIndex_ = index;
    Q_EMIT selectedNavIndexChanged(selectedNavIndex_);
}

void AppState::setSelectedChildId(std::optional<QString> childId) {
    if (selectedChildId_ == childId) return;
    selectedChildId_ = std::move(childId);
    Q_EMIT selectedChildIdChanged(selectedChildId_);
}

void AppState::setSelectedGroupJournalId(std::optional<QString> journalId) {
    if (selectedGroupJournalId_ == journalId) return;
    selectedGroupJournalId_ = std::move(journalId);
    Q_EMIT selectedGroupJournalIdChanged(selectedGroupJournalId_);
}

void AppState::setSearchQuery(QString text) {
    if (searchQuery_ == text) return;
    searchQuery_ = std::move(text);
    Q_EMIT searchQueryChanged(searchQuery_);
}

void AppState::setStatusFilter(std::optional<QString> status) {
    if (statusFilter_ == status) return;
    statusFilter_ = std::move(status);
    Q_EMIT statusFilterChanged(statusFilter_);
}

void AppState::setSelectedYear(std::optional<int> year) {
    if (selectedYear_ == year) return;
    selectedYear_ = year;
    Q_EMIT selectedYearChanged(selectedYear_);
}

bool AppState::canEdit() const {
    return permissions_.edit;
}
bool AppState::canPrintContracts() const {
    return permissions_.printContracts;
}
bool AppState::canDelete() const {
    return permissions_.remove;
}

AppState::Permissions AppState::permissionsFor(const std::optional<AuthenticatedUser>& user) {
    if (!user) return {};
    switch (user->role.value()) {
    case UserRole::Director:
        return {true, true, true};
    case UserRole::Clerk:
        return {true, true, false};
    case UserRole::Viewer:
        return {};
    }
    return {};
}

DocumentServices& AppState::documentServices() {
    if (!documentServices_) documentServices_ = std::make_shared<DocumentServices>();
    return *documentServices_;
}

void AppState::setDocumentServices(std::shared_ptr<DocumentServices> services) {
    documentServices_ = std::move(services);
}

} // namespace nidora
