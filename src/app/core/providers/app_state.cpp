/*
 * Chooses the repositories for the current network state and feeds the shared reads from them. A
 * state or HTTP client change in the controller runs rebuildRepositories(), which swaps the
 * repositories and the backup service and then signals. Those signals, some of the setters and the
 * refresh tick make the affected reads start again. A read looks up its repository and filters
 * only when it starts and holds its own reference until it ends, so a swap does not pull the
 * repository from under it. The setters store first and signal afterwards.
 */
#include "core/providers/app_state.h"

#include "core/auth/local_auth_repository.h"
#include "core/backup/cloud_backup_service.h"
#include "core/database/app_database.h"
#include "core/pdf/document_services.h"
#include "core/repositories/local_nidora_repository.h"
#include "core/utils/detached_task.h"
#include "features/group_journal/repository/local_group_journal_repository.h"

#include <QPointer>

namespace nidora {

namespace {

// Runs `call` on the repository and keeps the repository alive until the call has completed, even
// when the state rebuilds its repositories meanwhile. `call` takes its arguments by value.
template <class Repo, class Call>
auto readFrom(std::shared_ptr<Repo> repository, Call call) -> std::invoke_result_t<Call&, Repo&> {
    // Awaiting here, instead of returning the call's own task, keeps this coroutine's frame alive,
    // and with it the shared pointer and the captures of `call`.
    co_return co_await call(*repository);
}

// Gives a value already at hand the task type a fetch must return, so a branch that needs no
// repository fits beside one that does.
template <class T>
QCoro::Task<T> ready(T value) {
    co_return value;
}

// Stands in for the controller's task when the controller is gone: both branches of a conditional
// need the same type.
QCoro::Task<void> nothing() {
    co_return;
}

// A trigger that asks for a read only while `condition` holds.
template <class Signal, class Condition>
struct OnlyWhen {
    Signal signal;
    Condition condition;
};

template <class Signal, class Condition>
OnlyWhen<Signal, Condition> onlyWhen(Signal signal, Condition condition) {
    return {signal, std::move(condition)};
}

// The read is the receiver, so the connection ends when the read is destroyed; refresh() takes no
// parameters, so Qt drops the signal's arguments.
template <class Signal>
void connectTrigger(AppState* state, AsyncResourceBase* read, Signal signal) {
    QObject::connect(state, signal, read, &AsyncResourceBase::refresh);
}

template <class Signal, class Condition>
void connectTrigger(AppState* state, AsyncResourceBase* read, OnlyWhen<Signal, Condition> trigger) {
    // The condition is asked at each emission, not when connecting. With `read` as context object
    // the lambda cannot run once the read is gone.
    QObject::connect(state, trigger.signal, read, [read, condition = std::move(trigger.condition)] {
        if (condition()) read->refresh();
    });
}

} // namespace

AppState::AppState(std::shared_ptr<AppDatabase> database, std::shared_ptr<NetworkController> networkController,
                   QObject* parent)
    : QObject(parent), database_(std::move(database)), networkController_(std::move(networkController)) {
    // Only the entry point and the tests build a state; either one leaving a part out is a fault.
    if (!database_)
        throw AppError(QStringLiteral("Belső hiba: az alkalmazás állapota adatbázis nélkül jött volna létre."));
    if (!networkController_)
        throw AppError(QStringLiteral("Belső hiba: az alkalmazás állapota hálózatvezérlő nélkül jött volna létre."));

    // The repositories must exist before a fetch can use them. The signals of this first rebuild
    // reach none of the shared reads, which are connected only in createResources().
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
    // The hooks and callbacks below may outlive the controller, so they hold a pointer that turns
    // null with it and check it when they run.
    const QPointer<NetworkController> controller(networkController_.get());

    std::optional<RemoteRepositories> remote;
    if (mode == NetworkMode::Client && networkController_->hasHttpClient()) {
        ClientSessionHooks hooks;
        // Nobody waits for these; a failure is dropped, as nobody could act on it.
        hooks.onSignedIn = [controller](const AuthenticatedUser&) {
            startDetached([controller] { return controller ? controller->onClientSignedIn() : nothing(); });
        };
        hooks.onSignedOut = [controller] {
            startDetached([controller] { return controller ? controller->onClientSignedOut() : nothing(); });
        };
        remote = networkController_->remoteRepositories(std::move(hooks));
        // A set with a missing member is dropped whole, so the three repositories come either all
        // from the controller or all from the local database.
        if (remote && (!remote->main || !remote->auth || !remote->journal)) remote.reset();
    }

    if (remote) {
        nidoraRepository_ = std::move(remote->main);
        authRepository_ = std::move(remote->auth);
        groupJournalRepository_ = std::move(remote->journal);
    } else {
        // Stays empty outside server mode, so the local repositories then get no callback for
        // their writes.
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
        authRepository_ = std::make_shared<LocalAuthRepository>(database_, onChange);
        groupJournalRepository_ = std::make_shared<LocalGroupJournalRepository>(database_, onChange);
    }
    // Made after the choice above because it takes the repository just chosen.
    cloudBackupService_ = std::make_shared<CloudBackupService>(database_, nidoraRepository_);

    // Signals go out only once all four members are replaced, so a listener to one of them already
    // finds the others current.
    Q_EMIT nidoraRepositoryChanged();
    Q_EMIT authRepositoryChanged();
    Q_EMIT groupJournalRepositoryChanged();
    Q_EMIT cloudBackupServiceChanged();
}

// Each trigger becomes a connection of its own. When a tick and a trigger fire in the same
// event-loop turn, the read still runs once.
template <class T, class... Triggers>
std::unique_ptr<AsyncResource<T>> AppState::sharedRead(typename AsyncResource<T>::Fetch fetch, Triggers... triggers) {
    auto read = std::make_unique<AsyncResource<T>>(std::move(fetch));
    connect(&dataRefreshTick_, &DataRefreshTickNotifier::changed, read.get(), &AsyncResourceBase::refresh);
    (connectTrigger(this, read.get(), std::move(triggers)), ...);
    return read;
}

// The order of the declarations is the order of the tick connections, and Qt calls slots in
// connection order; moving a declaration therefore moves its read in the queue.
void AppState::createResources() {
    using ExemptionList = std::vector<db::FeeExemptionReason>;
    // Each read runs on the repository current when it starts.
    const auto main = [this](auto call) { return [this, call] { return readFrom(nidoraRepository_, call); }; };
    const auto mainChanged = &AppState::nidoraRepositoryChanged;

    // Reads triggered together reach the database worker in this order: the first page's list
    // comes first, so a tick repaints the dashboard without waiting for the other reads.
    dashboardChildren_ = sharedRead<std::vector<ChildSummary>>(
        [this] {
            // The filter is built when the read starts and copied into the call, so a year picked
            // later does not alter a read under way.
            ChildListFilter filter(std::nullopt, selectedYear_);
            return readFrom(nidoraRepository_, [filter](NidoraRepository& r) { return r.listChildren(filter); });
        },
        mainChanged, &AppState::selectedYearChanged);
    appSettings_ = sharedRead<SettingsMap>(main([](NidoraRepository& r) { return r.getSettings(); }), mainChanged);
    mealExemptionReasons_ = sharedRead<ExemptionList>(
        main([](NidoraRepository& r) { return r.getFeeExemptionReasons(QStringLiteral("meal")); }), mainChanged);
    careExemptionReasons_ = sharedRead<ExemptionList>(
        main([](NidoraRepository& r) { return r.getFeeExemptionReasons(QStringLiteral("care")); }), mainChanged);
    nurseries_ =
        sharedRead<std::vector<db::Nursery>>(main([](NidoraRepository& r) { return r.getNurseries(); }), mainChanged);
    enrollmentReasons_ = sharedRead<std::vector<db::EnrollmentReason>>(
        main([](NidoraRepository& r) { return r.getEnrollmentReasons(); }), mainChanged);
    availableYears_ =
        sharedRead<std::vector<int>>(main([](NidoraRepository& r) { return r.getAvailableYears(); }), mainChanged);
    childrenList_ = sharedRead<std::vector<ChildSummary>>(
        [this] {
            // Uses all three filters, so the signal of each is among the triggers below; a filter
            // added here needs its signal there too.
            ChildListFilter filter{searchQuery_, selectedYear_, statusFilter_};
            return readFrom(nidoraRepository_, [filter](NidoraRepository& r) { return r.listChildren(filter); });
        },
        mainChanged, &AppState::searchQueryChanged, &AppState::statusFilterChanged, &AppState::selectedYearChanged);
    allChildrenForKsh_ =
        sharedRead<std::vector<ChildSummary>>(main([](NidoraRepository& r) { return r.listChildren(); }), mainChanged);
    // Without a selected child the aggregate is none and does not depend on the repository at all.
    selectedChildAggregate_ = sharedRead<std::optional<ChildAggregate>>(
        [this]() -> QCoro::Task<std::optional<ChildAggregate>> {
            // Deselecting a child still runs this fetch, through selectedChildIdChanged; landing
            // none replaces the previous child's aggregate.
            if (!selectedChildId_) return ready<std::optional<ChildAggregate>>(std::nullopt);
            const QString id = *selectedChildId_;
            return readFrom(nidoraRepository_, [id](NidoraRepository& r) { return r.getChildAggregate(id); });
        },
        onlyWhen(mainChanged, [this] { return selectedChildId_.has_value(); }), &AppState::selectedChildIdChanged);
    usersList_ = sharedRead<std::vector<db::User>>(
        [this] { return readFrom(authRepository_, [](AuthRepository& r) { return r.listUsers(); }); },
        &AppState::authRepositoryChanged);
    groupJournalsList_ = sharedRead<std::vector<db::GroupJournal>>(
        [this] {
            return readFrom(groupJournalRepository_, [](GroupJournalRepository& r) { return r.listJournals(); });
        },
        &AppState::groupJournalRepositoryChanged);
}

void AppState::setCurrentUser(std::optional<AuthenticatedUser> user) {
    currentUser_ = std::move(user);
    // The permissions are replaced before the first signal, so a listener to currentUserChanged
    // already sees the new ones. Going from clerk to director changes {true, true, false} to
    // {true, true, true} and sends both signals; from one director to another sends only the
    // first.
    const Permissions before = permissions_;
    permissions_ = permissionsFor(currentUser_);
    Q_EMIT currentUserChanged(currentUser_);
    if (!(permissions_ == before)) Q_EMIT permissionsChanged();
}

void AppState::setSelectedNavIndex(int index) {
    // The early return also ends a loop in which a listener sets the same value again.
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
    // Qt treats a null and an empty string as equal, so clearing an already empty search starts no
    // read.
    if (searchQuery_ == text) return;
    searchQuery_ = std::move(text);
    Q_EMIT searchQueryChanged(searchQuery_);
}

void AppState::setCloudBackupNotice(QString text) {
    if (cloudBackupNotice_ == text) return;
    cloudBackupNotice_ = std::move(text);
    Q_EMIT cloudBackupNoticeChanged(cloudBackupNotice_);
}

void AppState::setStatusFilter(std::optional<QString> status) {
    // None and an empty string differ here: going from one to the other counts as a change and
    // reads the child list again.
    if (statusFilter_ == status) return;
    statusFilter_ = std::move(status);
    Q_EMIT statusFilterChanged(statusFilter_);
}

// Makes two reads start again, the child list and the dashboard's children; the other filters
// touch only the child list.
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

// The braces fill edit, printContracts and remove in the order the struct declares them, so
// reordering its fields would silently change the rights. Empty braces leave all three false.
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
    // A role value outside the three cases grants nothing.
    return {};
}

DocumentServices& AppState::documentServices() {
    // Made at first use, so services set before that keep the default ones from being built.
    if (!documentServices_) documentServices_ = std::make_shared<DocumentServices>();
    return *documentServices_;
}

// Passing null makes the next documentServices() call build the default ones. A reference obtained
// earlier does not keep the old object alive, so do not hold one across this call.
void AppState::setDocumentServices(std::shared_ptr<DocumentServices> services) {
    documentServices_ = std::move(services);
}

} // namespace nidora
