#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

namespace nidora {

class Button;

// Asked once, before the very first database is created, when the installation brought no initial
// administrator password: the director chooses it here. The value goes only to
// InitialAdminPassword::supply (process memory); the seed stores nothing but its hash.
class FirstStartDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMinimumLength = 6;

    explicit FirstStartDialog(QWidget* parent = nullptr);

    // The message shown for the two typed values; none when they may be used.
    static std::optional<QString> validate(const QString& password, const QString& repeat);

    // Opens the dialog and waits for it; true when a password was chosen and supplied.
    static QCoro::Task<bool> ask(QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return password_; }
    QLineEdit* repeatField() const { return repeat_; }
    QString errorText() const;

public Q_SLOTS:
    // Stays open with a message while the values are not acceptable.
    void accept() override;

private:
    void showError(const QString& message);

    QLineEdit* password_ = nullptr;
    QLineEdit* repeat_ = nullptr;
    QLabel* error_ = nullptr;
};

} // namespace nidora
