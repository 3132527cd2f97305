#pragma once

#include "core/auth/user_role.h"
#include "core/network/network_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace nidora {

class AppState;
class Button;
class ElidingLabel;
class NavItem;
struct ShellPage;

// What a signed-in user sees: the sidebar (brand, pages, network status, user, sign-out and exit)
// and the selected page. The root makes one per sign-in and drops it at sign-out. Every page lives
// as long as the shell, so each keeps its form state while another one is shown. Before a page
// switch, a sign-out or an exit the shell asks about a form with unsaved edits.
class AppShell : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSidebarWidth = 242;
    // Where the two child record pages stand; the same for every role (checked against the page
    // table at compile time), for the screens that open a child there.
    static constexpr int kEnrollmentApplicationPage = 2;
    static constexpr int kAgreementPage = 3;

    explicit AppShell(AppState& state, QWidget* parent = nullptr);
    ~AppShell() override;

    // Gives up the close guard and ends the shell's flows; the root calls it before it drops the
    // shell, the destructor calls it too. Safe to call again.
    void unmount();
    bool isMounted() const { return mounted_; }

    // --- what is shown ---------------------------------------------------------------------------
    int pageCount() const { return int(pages_.size()); }
    // The index whose page is visible: the selected one, or 0 when that is beyond the list.
    int shownPageIndex() const;
    QWidget* pageWidget(int index) const;
    QWidget* shownPage() const;
    QAbstractButton* navButton(int index) const;
    QAbstractButton* logoutButton() const;
    QAbstractButton* exitButton() const;
    QWidget* brandHeader() const { return brandHeader_; }
    // Empty while the chip is hidden (standalone).
    QString networkChipText() const;
    QString userNameText() const;
    QString userDetailText() const;
    bool isDialogOpen() const { return dialogOpen_; }
    // The question for the password of a session the main machine no longer knows is open.
    bool isSessionResumeOpen() const { return resumeDialogOpen_; }

    // The chip's text for a network state; empty in standalone mode.
    static QString networkChipTextFor(const NetworkRuntimeState& state);

    // --- flows (each may throw what a registered save throws) --------------------------------------
    // Switches to the page after the unsaved-changes check; the shown page again does nothing.
    QCoro::Task<void> selectNav(int index);
    // True when the current form may be left. `exiting` only chooses the dialog's verb.
    QCoro::Task<bool> confirmLeaveIfDirty(bool exiting);
    QCoro::Task<void> logout();
    // The "Kilépés" button and every close request of the host window.
    QCoro::Task<void> exitApplication();
    // The main machine refused the user's session: asks for the password over the current page,
    // once however many calls were refused; signs out (after the unsaved-changes question) when
    // the user does not sign in again.
    QCoro::Task<void> resumeSession();

private:
    // How a session ends. The differences are the three endings' own (see endSession).
    enum class SessionEnd {
        SignOut,  // back to the login screen
        Exit,     // the confirmed exit
        DirtyExit // the exit that went through the unsaved-changes dialog
    };

    void buildSidebar(QVBoxLayout* layout);
    void rebuildPages();
    void rebuildNavigation();
    void refreshSelection();
    void refreshNetworkChip();
    void refreshUserCard();
    void onSelectedNavIndexChanged(int index);
    void onSelectedChildChanged(const std::optional<QString>& childId);
    bool isRecordPage(int index) const;
    void reportEditingChild(const std::optional<QString>& childId);
    // Runs a flow started by a click or by the host; its failure shows as a snackbar.
    void startFlow(QCoro::Task<void> task);
    QCoro::Task<void> endSession(SessionEnd reason);
    QCoro::Task<void> finishSession(SessionEnd reason);
    QCoro::Task<void> runAutoCloudBackupIfDue();
    QCoro::Task<bool> askExitConfirmation(std::vector<ConnectedClientSession> sessions);

    AppState& state_;
    bool mounted_ = true;
    bool dialogOpen_ = false;
    bool resumeDialogOpen_ = false;
    // From the refused session until the user signed in again or the sign-out it led to ended.
    bool resumingSession_ = false;
    // The session's own last calls meet the refused session too; they raise no question.
    bool endingSession_ = false;
    UserRole role_;

    // The pages of the current role in index order, and the widget of every page made so far.
    std::vector<const ShellPage*> pages_;
    std::map<const ShellPage*, QPointer<QWidget>> pageWidgets_;
    std::vector<NavItem*> navItems_;

    QWidget* brandHeader_ = nullptr;
    QWidget* navList_ = nullptr;
    QVBoxLayout* navLayout_ = nullptr;
    QWidget* networkChip_ = nullptr;
    QLabel* networkChipIcon_ = nullptr;
    ElidingLabel* networkChipText_ = nullptr;
    ElidingLabel* userName_ = nullptr;
    ElidingLabel* userDetail_ = nullptr;
    Button* logout_ = nullptr;
    Button* exit_ = nullptr;
    QStackedWidget* stack_ = nullptr;
};

} // namespace nidora
