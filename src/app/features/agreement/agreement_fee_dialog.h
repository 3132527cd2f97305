#pragma once

#include "core/database/tables.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace nidora {

class Button;
class HuDateField;

// The dialog of one fee record: the two daily amounts, the effective date, the live calculation
// and the two exemption titles. It closes only once its save succeeded; a refused amount or a
// failed save keeps every input.
class AgreementFeeDialog : public QDialog {
    Q_OBJECT
public:
    struct Input {
        std::optional<db::FeeRecord> existing; // none: a new record
        QStringList mealOptions;
        QStringList careOptions;
        int vat = 27;
        QString today; // "yyyy-MM-dd"
    };
    struct Values {
        qint64 meal = 0;
        qint64 care = 0;
        std::optional<QString> date;
        std::optional<QString> mealExemption;
        std::optional<QString> careExemption;
    };
    // Throws to keep the dialog open; the message is shown above the buttons.
    using SaveAction = std::function<QCoro::Task<void>(Values)>;

    AgreementFeeDialog(Input input, SaveAction save, QWidget* parent = nullptr);

    QLineEdit* mealField() const { return meal_; }
    QLineEdit* careField() const { return care_; }
    QString liveText() const;
    // The refusal shown under the fields for this amount, empty while it is accepted.
    QString mealError() const;
    QString careError() const;
    QString errorText() const;
    bool isSaving() const { return saving_; }

private:
    void recompute();
    void fitHeight();
    void confirm();
    static QCoro::Task<void> runSave(QPointer<AgreementFeeDialog> self, SaveAction save, Values values);

    Input input_;
    SaveAction save_;
    QLineEdit* meal_ = nullptr;
    QLineEdit* care_ = nullptr;
    QLabel* amountError_ = nullptr;
    HuDateField* date_ = nullptr;
    QLabel* live_ = nullptr;
    QComboBox* mealExemption_ = nullptr;
    QComboBox* careExemption_ = nullptr;
    QLabel* error_ = nullptr;
    Button* confirm_ = nullptr;
    bool saving_ = false;
};

} // namespace nidora
