#pragma once

#include "core/network/network_models.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;

namespace nidora {

class AppState;
class Button;
class ElidingLabel;

// What the root shows while nobody is signed in: user name, password, the sign-in button and the
// machine's network mode. A successful sign-in sets page 0 and then the current user, upon which
// the root replaces this screen with the shell. A fresh screen (empty inputs) comes with every
// sign-out.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit LoginScreen(AppState& state, QWidget* parent = nullptr);

    // The mode line under the form for a network state.
    static QString modeText(const NetworkRuntimeState& state);
    // What the brand block shows under the product name; empty when nothing is known.
    static QString institutionText(const NetworkRuntimeState& state);

    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QAction* revealAction() const { return reveal_; }
    Button* signInButton() const { return signIn_; }
    Button* networkButton() const { return network_; }
    // The message of the red box; empty while it is hidden.
    QString errorText() const;
    QString shownModeText() const;
    QString shownInstitutionText() const;
    bool isBusy() const { return busy_; }

    // Signs in with what is typed. Never throws; the outcome shows on the screen.
    QCoro::Task<void> submit();

private:
    void refreshMode();
    void setBusy(bool busy);
    void setError(const std::optional<QString>& message);
    void setPasswordHidden(bool hidden);
    void advanceSpinner();
    QCoro::Task<void> openNetworkDialog();

    AppState& state_;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QAction* reveal_ = nullptr;
    QLabel* error_ = nullptr;
    Button* signIn_ = nullptr;
    Button* network_ = nullptr;
    QLabel* institution_ = nullptr;
    QLabel* modeIcon_ = nullptr;
    ElidingLabel* modeLabel_ = nullptr;
    bool passwordHidden_ = true;
    bool busy_ = false;
    QTimer spinner_;
    int spinnerStep_ = 0;
};

} // namespace nidora
