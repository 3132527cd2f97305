#pragma once

#include "features/group_journal/journal_tab.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace nidora {

class AppState;
class Button;

// Page 6 of the shell: picks a group journal, opens a new one and shows the picked journal's six
// tabs. The tabs stay across re-reads and take new lists through setContext; the tab area waits
// until the lists of the picked journal itself have loaded.
class GroupJournalScreen : public QWidget {
    Q_OBJECT

public:
    enum TabIndex { DailyTab, ChildrenTab, CoverTab, CareOrderTab, ScheduleTab, PeriodicTab, TabCount };

    explicit GroupJournalScreen(AppState& state, QWidget* parent = nullptr);
    ~GroupJournalScreen() override;

    QComboBox* picker() const { return picker_; }
    Button* fullJournalPdfButton() const { return fullPdf_; }
    Button* newJournalButton() const { return newJournal_; }
    Button* firstJournalButton() const { return firstJournal_; }
    QTabBar* tabBar() const { return tabBar_; }
    // The shown tab, null while the tab area waits.
    JournalTab* currentTab() const;
    // Whether the tab area shows the picked journal's lists.
    bool partsReady() const;
    // The text the header shows beside the picker ("Csoportnaplók betöltése...", "Hiba: ...").
    QString headerStatusText() const;
    QString tabAreaErrorText() const;
    // Why the journal list shown is not the newest, empty while its last read went well.
    QString refreshErrorText() const;
    // Says that the journal of the unsaved tab was deleted meanwhile; empty otherwise.
    QString heldNoticeText() const;
    // The journal shown: the picked one, else the first listed.
    std::optional<db::GroupJournal> selectedJournal() const;

    // The preview of the whole picked journal with its loaded lists; no audit entry.
    QCoro::Task<void> printFullJournal();
    // The new-journal dialog and its save.
    QCoro::Task<void> createNewJournal();
    // Reads the four lists of the selected journal again at the current tick.
    void reload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onListChanged();
    // Keeps a tab with unsaved edits on its journal when a re-read would give it another one.
    void holdUnsavedTab();
    QCoro::Task<void> askAboutHeldTab();
    bool isListed(const QString& journalId) const;
    void refreshHeader();
    void refreshNurseries();
    void requestParts();
    void loadDetails(const QString& journalId, int tick);
    static QCoro::Task<void> runLoad(QPointer<GroupJournalScreen> self, QString journalId, quint64 generation);
    void refreshTabs();
    void showTab(int index);
    // Runs `go` once the shown tab may be left: at once, or after its question about unsaved edits.
    void leaveTabThen(std::function<void()> go);
    QCoro::Task<void> leaveTabAndGo(std::function<void()> go);
    JournalContext makeContext(const db::GroupJournal& journal) const;

    AppState& state_;
    QLabel* status_ = nullptr;
    QLabel* refreshError_ = nullptr;
    QLabel* heldNotice_ = nullptr;
    QComboBox* picker_ = nullptr;
    Button* fullPdf_ = nullptr;
    Button* newJournal_ = nullptr;
    Button* firstJournal_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* bodyError_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    QStackedWidget* tabArea_ = nullptr;
    QLabel* tabAreaError_ = nullptr;
    QWidget* tabWaiting_ = nullptr;
    QWidget* tabHost_ = nullptr;
    QVBoxLayout* tabHostLayout_ = nullptr;
    QPointer<JournalTab> tab_;
    int tabIndex_ = DailyTab; // the index tab_ was made for

    QHash<QString, QString> nurseryNames_;
    std::optional<QString> requestedJournalId_;
    int requestedTick_ = -1;
    quint64 generation_ = 0;
    bool loading_ = false;
    std::optional<QString> partsError_; // the failure of the picked journal's first load
    std::shared_ptr<const JournalParts> parts_;
    QStringList pickerIds_;
    // The journal of the shown tab while its unsaved edits keep it from the selected one.
    std::optional<db::GroupJournal> held_;
    bool watching_ = false;
};

} // namespace nidora
