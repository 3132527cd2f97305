#pragma once

#include "core/auth/auth_repository.h"
#include "core/auth/authenticated_user.h"
#include "core/database/tables.h"
#include "core/network/network_controller.h"
#include "core/providers/async_resource.h"
#include "core/providers/data_refresh_tick.h"
#include "core/providers/unsaved_changes.h"
#include "core/repositories/nidora_repository.h"
#include "features/group_journal/repository/group_journal_repository.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace nidora {

class AppDatabase;
class CloudBackupService;
class DocumentServices;

// Everything more than one screen shares, for the whole process: the database, the network
// controller, the repositories chosen for the current network state, the selections and filters
// of the screens, the unsaved-changes registration, the refresh tick, the shared reads and the
// permissions of the signed-in user. Lives on the UI thread; owned by the entry point.
class AppState : public QObject {
    Q_OBJECT
public:
    // Throws AppError without a database or a controller.
    AppState(std::shared_ptr<AppDatabase> database, std::shared_ptr<NetworkController> networkController,
             QObject* parent = nullptr);
    ~AppState() override;

    // --- infrastructure -------------------------------------------------------------------------
    const std::shared_ptr<AppDatabase>& database() const { return database_; }
    NetworkController& networkController() const { return *networkController_; }
    const NetworkRuntimeState& networkState() const { return networkController_->state(); }

    // Rebuilt on every network state change and whenever the controller's HTTP client comes or goes:
    // over the main machine in client mode with a client, else local (announcing writes in server mode).
    std::shared_ptr<NidoraRepository> nidoraRepository() const { return nidoraRepository_; }
    std::shared_ptr<AuthRepository> authRepository() const { return authRepository_; }
    std::shared_ptr<GroupJournalRepository> groupJournalRepository() const { return groupJournalRepository_; }
    // Rebuilt with the main repository.
    std::shared_ptr<CloudBackupService> cloudBackupService() const { return cloudBackupService_; }
    // The document builders and the preview the screens call; tests put a recording one in its place.
    DocumentServices& documentServices();
    void setDocumentServices(std::shared_ptr<DocumentServices> services);

    // --- holders ---------------------------------------------------------------------------------
    // Each setter announces only a real change, except setCurrentUser: a user value has no equality,
    // so every assignment counts.
    const std::optional<AuthenticatedUser>& currentUser() const { return currentUser_; }
    void setCurrentUser(std::optional<AuthenticatedUser> user);

    int selectedNavIndex() const { return selectedNavIndex_; }
    void setSelectedNavIndex(int index);

    const std::optional<QString>& selectedChildId() const { return selectedChildId_; }
    void setSelectedChildId(std::optional<QString> childId);

    const std::optional<QString>& selectedGroupJournalId() const { return selectedGroupJournalId_; }
    void setSelectedGroupJournalId(std::optional<QString> journalId);

    // Filters of the child list; none means all.
    const QString& searchQuery() const { return searchQuery_; }
    void setSearchQuery(QString text);
    const std::optional<QString>& statusFilter() const { return statusFilter_; }
    void setStatusFilter(std::optional<QString> status);
    std::optional<int> selectedYear() const { return selectedYear_; }
    void setSelectedYear(std::optional<int> year);

    // A line for the cloud backup card's status from this start's automatic daily backup (it found
    // no configuration); empty while there is none.
    const QString& cloudBackupNotice() const { return cloudBackupNotice_; }
    void setCloudBackupNotice(QString text);

    UnsavedChangesNotifier& unsavedChanges() { return unsavedChanges_; }
    DataRefreshTickNotifier& dataRefreshTick() { return dataRefreshTick_; }

    // From the signed-in user's role: edit and print contracts for a director or a clerk, delete for
    // a director only; nothing without a user.
    bool canEdit() const;
    bool canPrintContracts() const;
    bool canDelete() const;

    // --- shared reads ----------------------------------------------------------------------------
    // Each reads again at every tick and when its repository is rebuilt; the child list also when a
    // filter changes, the aggregate when the selected child changes (none, without a read, while no
    // child is selected). Each is declared once, with its triggers, in createResources().
    AsyncResource<SettingsMap>& appSettings() { return *appSettings_; }
    AsyncResource<std::vector<db::FeeExemptionReason>>& mealExemptionReasons() { return *mealExemptionReasons_; }
    AsyncResource<std::vector<db::FeeExemptionReason>>& careExemptionReasons() { return *careExemptionReasons_; }
    AsyncResource<std::vector<db::Nursery>>& nurseries() { return *nurseries_; }
    AsyncResource<std::vector<db::EnrollmentReason>>& enrollmentReasons() { return *enrollmentReasons_; }
    AsyncResource<std::vector<int>>& availableYears() { return *availableYears_; }
    AsyncResource<std::vector<ChildSummary>>& childrenList() { return *childrenList_; }
    // Every child that is not deleted, without the child list's filters (the statistics page).
    AsyncResource<std::vector<ChildSummary>>& allChildrenForKsh() { return *allChildrenForKsh_; }
    // The children of the selected year alone, without the search text and status (the dashboard).
    AsyncResource<std::vector<ChildSummary>>& dashboardChildren() { return *dashboardChildren_; }
    AsyncResource<std::optional<ChildAggregate>>& selectedChildAggregate() { return *selectedChildAggregate_; }
    AsyncResource<std::vector<db::User>>& usersList() { return *usersList_; }
    AsyncResource<std::vector<db::GroupJournal>>& groupJournalsList() { return *groupJournalsList_; }

Q_SIGNALS:
    void nidoraRepositoryChanged();
    void authRepositoryChanged();
    void groupJournalRepositoryChanged();
    void cloudBackupServiceChanged();

    void currentUserChanged(const std::optional<AuthenticatedUser>& user);
    void selectedNavIndexChanged(int index);
    void selectedChildIdChanged(const std::optional<QString>& childId);
    void selectedGroupJournalIdChanged(const std::optional<QString>& journalId);
    void searchQueryChanged(const QString& text);
    void statusFilterChanged(const std::optional<QString>& status);
    void selectedYearChanged(std::optional<int> year);
    void cloudBackupNoticeChanged(const QString& text);
    // Any of the three permissions changed.
    void permissionsChanged();

private:
    struct Permissions {
        bool edit = false;
        bool printContracts = false;
        bool remove = false;
        bool operator==(const Permissions&) const = default;
    };
    static Permissions permissionsFor(const std::optional<AuthenticatedUser>& user);

    void rebuildRepositories();
    void createResources();
    // Declares a shared read: `fetch` starts one read of what is current at that moment; it reads
    // again at every tick and at each of `triggers` (signals of this state, or onlyWhen(...)).
    template <class T, class... Triggers>
    std::unique_ptr<AsyncResource<T>> sharedRead(typename AsyncResource<T>::Fetch fetch, Triggers... triggers);

    std::shared_ptr<AppDatabase> database_;
    std::shared_ptr<NetworkController> networkController_;

    std::shared_ptr<NidoraRepository> nidoraRepository_;
    std::shared_ptr<AuthRepository> authRepository_;
    std::shared_ptr<GroupJournalRepository> groupJournalRepository_;
    std::shared_ptr<CloudBackupService> cloudBackupService_;
    std::shared_ptr<DocumentServices> documentServices_;

    std::optional<AuthenticatedUser> currentUser_;
    Permissions permissions_;
    int selectedNavIndex_ = 0;
    std::optional<QString> selectedChildId_;
    std::optional<QString> selectedGroupJournalId_;
    QString searchQuery_;
    std::optional<QString> statusFilter_;
    std::optional<int> selectedYear_;
    QString cloudBackupNotice_;
    UnsavedChangesNotifier unsavedChanges_;
    DataRefreshTickNotifier dataRefreshTick_;

    std::unique_ptr<AsyncResource<SettingsMap>> appSettings_;
    std::unique_ptr<AsyncResource<std::vector<db::FeeExemptionReason>>> mealExemptionReasons_;
    std::unique_ptr<AsyncResource<std::vector<db::FeeExemptionReason>>> careExemptionReasons_;
    std::unique_ptr<AsyncResource<std::vector<db::Nursery>>> nurseries_;
    std::unique_ptr<AsyncResource<std::vector<db::EnrollmentReason>>> enrollmentReasons_;
    std::unique_ptr<AsyncResource<std::vector<int>>> availableYears_;
    std::unique_ptr<AsyncResource<std::vector<ChildSummary>>> childrenList_;
    std::unique_ptr<AsyncResource<std::vector<ChildSummary>>> allChildrenForKsh_;
    std::unique_ptr<AsyncResource<std::vector<ChildSummary>>> dashboardChildren_;
    std::unique_ptr<AsyncResource<std::optional<ChildAggregate>>> selectedChildAggregate_;
    std::unique_ptr<AsyncResource<std::vector<db::User>>> usersList_;
    std::unique_ptr<AsyncResource<std::vector<db::GroupJournal>>> groupJournalsList_;
};

} // namespace nidora
