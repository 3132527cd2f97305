#pragma once

#include "core/config/instance_lock.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace nidora {

class AppShell;
class AppState;
class LoginScreen;
class WindowCloseChannel;

// Wherever the program's name is shown, and the tooltip of the shell's brand header.
inline const QString kApplicationTitle = QStringLiteral("Ormela | BÖLCSŐDEI ADMINISZTRÁCIÓS RENDSZER");

// Results of startApplication: 0 when the UI runs; anything else means the program must end.
inline constexpr int kStartupCancelledCode = 2; // the director closed the first-start dialog
inline constexpr int kStartupFailedCode = 3;    // the data folder or the database could not be opened
inline constexpr int kAlreadyRunningCode = 4;   // another program runs on the same data folder

// The start-up sequence, run once by the library's entry point on the UI thread after QApplication
// exists: Hungarian locale, theme, the lock on the data folder, the initial administrator password
// when the seed will need one (a brand-new database, an upgrade that creates the account), the database (opened and migrated here, before any window content exists), the network
// controller, the application-wide state and finally the root widget inside hostWindow. On failure
// it shows the cause in an error box, prints it on stderr, leaves hostWindow empty and gives a
// non-zero result. Dialogs are awaited, not exec()'d, so the caller drives it with an event loop
// (e.g. QCoro::waitFor) and returns its result to the host.
QCoro::Task<int> startApplication(QWidget* hostWindow, WindowCloseChannel* channel);

// The root of the UI: the login screen while nobody is signed in, a fresh AppShell per sign-in
// (dropped at sign-out). Owns the application-wide state. When first created it starts the network
// controller's start-up in the background.
class NidoraApp : public QWidget {
    Q_OBJECT

public:
    // `lock` keeps other programs off the data folder for as long as the root lives.
    explicit NidoraApp(std::unique_ptr<AppState> state, QWidget* parent = nullptr,
                       std::unique_ptr<InstanceLock> lock = nullptr);
    ~NidoraApp() override;

    AppState& state() const { return *state_; }
    // The current home; exactly one of them is non-null.
    LoginScreen* loginScreen() const;
    AppShell* shell() const;

private:
    void showHome();

    std::unique_ptr<InstanceLock> lock_; // released after the state is gone
    std::unique_ptr<AppState> state_;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> home_;
};

} // namespace nidora
