#pragma once

#include "core/database/migration.h"

#include <QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

namespace nidora {

class Button;

// Asked when the seed must create the "admin" account and the installation brought no initial
// administrator password: before the very first database is created, when an old database is
// upgraded, or when the account was removed outside the program. The director chooses it here.
// The value goes only to InitialAdminPassword::supply (process memory); the seed stores nothing
// but its hash.
class FirstStartDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMinimumLength = 6;

    explicit FirstStartDialog(QWidget* parent = nullptr, db::AdminSeed reason = db::AdminSeed::NewDatabase);

    // The message shown for the two typed values; none when they may be used.
    static std::optional<QString> validate(const QString& password, const QString& repeat);

    // Opens the dialog and waits for it; true when a password was chosen and supplied.
    static QCoro::Task<bool> ask(QWidget* parent = nullptr, db::AdminSeed reason = db::AdminSeed::NewDatabase);

    QLineEdit* passwordField() const { return password_; }
    QLineEdit* repeatField() const { return repeat_; }
    QString errorText() const;
    QString introText() const;

public Q_SLOTS:
    // Stays open with a message while the values are not acceptable.
    void accept() override;

private:
    void showError(const QString& message);

    QLineEdit* password_ = nullptr;
    QLineEdit* repeat_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* intro_ = nullptr;
};

} // namespace nidora
