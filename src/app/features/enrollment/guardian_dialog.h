#pragma once

#include "core/widgets/form_dialog.h"
#include "features/enrollment/logic/application_record.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace nidora {

class HuDateField;

// The guardian's dialog of the admission application: a new guardian or one to edit. It stays open,
// with everything typed, until its save action succeeds or the user cancels.
class GuardianDialog : public FormDialog {
    Q_OBJECT
public:
    static const QStringList& relationships(); // the four the dropdown offers

    // childAddress: the address typed on the form behind the dialog, asked when the copy button is pressed.
    GuardianDialog(GuardianFormValues values, bool existing, std::function<QString()> childAddress,
                   QWidget* parent = nullptr);

    // What the inputs hold now (a stored relationship outside the four until another is picked).
    GuardianFormValues values() const;

private:
    GuardianFormValues values_;
    QLineEdit* name_ = nullptr;
    QComboBox* relationship_ = nullptr;
    QLineEdit* birthName_ = nullptr;
    QLineEdit* mothersName_ = nullptr;
    QLineEdit* birthPlace_ = nullptr;
    HuDateField* birthDate_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* residence_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* workplace_ = nullptr;
    QLineEdit* occupation_ = nullptr;
    HuDateField* employmentStart_ = nullptr;
    QCheckBox* acts_ = nullptr;
};

} // namespace nidora
