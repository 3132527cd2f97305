/*
 * Builds the input form for one guardian and hands the result back as a GuardianFormValues. The
 * constructor fills the widgets from the values it is given and keeps a copy in values_. From then
 * on the state is split: the texts and the checkbox live in their widgets, while both dates and
 * the relationship live in values_ and are updated by signal handlers. values() joins the two
 * halves. The texts are passed on as typed; trimming and turning blanks into null happen later, in
 * GuardianFormValues::toRow.
 */
#include "features/enrollment/guardian_dialog.h"

#include "core/widgets/button.h"
#include "core/widgets/hu_date_field.h"
#include "features/enrollment/application_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace nidora {

using application_ui::labeled;
using application_ui::lineEdit;
using application_ui::withButton;

const QStringList& GuardianDialog::relationships() {
    // These strings are both the labels shown and the values stored, so changing a spelling leaves
    // already stored guardians outside the list.
    static const QStringList list = {QStringLiteral("édesanya"), QStringLiteral("édesapa"), QStringLiteral("gyám"),
                                     QStringLiteral("nevelőszülő")};
    return list;
}

// The body has to read values_, because the parameter has already been moved into it by the time
// the widgets are built.
GuardianDialog::GuardianDialog(GuardianFormValues values, bool existing, std::function<QString()> childAddress,
                               QWidget* parent)
    : FormDialog(QStringLiteral("guardianDialog"),
                 existing ? QStringLiteral("Törvényes képviselő szerkesztése")
                          : QStringLiteral("Új törvényes képviselő"),
                 QStringLiteral("Mentés"), parent, true),
      values_(std::move(values)) {
    auto* content = new QWidget(this);
    content->setFixedWidth(680);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // setText leaves the cursor at the end, which would scroll a long text out of view; moving it
    // to 0 shows the beginning.
    const auto text = [content](const QString& name, const QString& value) {
        QLineEdit* edit = lineEdit(name, content);
        edit->setText(value);
        edit->setCursorPosition(0);
        return edit;
    };

    // Rows of two fields; the employment row has three.
    name_ = text(QStringLiteral("guardianName"), values_.fullName);
    // The grid has six columns, so a pair of fields takes three each and the employment row's
    // three fields take two each.
    grid->addWidget(labeled(QStringLiteral("Név *"), name_, content), 0, 0, 1, 3);
    relationship_ = new QComboBox(content);
    relationship_->setObjectName(QStringLiteral("guardianRelationship"));
    relationship_->addItems(relationships());
    // indexOf gives -1 for a relationship that is not in the list, the same as for none at all,
    // and -1 leaves the dropdown without a selection. For example "gyám" selects index 2. values_
    // still holds the unlisted text, so it is not lost.
    relationship_->setCurrentIndex(values_.relationship ? int(relationships().indexOf(*values_.relationship)) : -1);
    grid->addWidget(labeled(QStringLiteral("Törvényes képviselet jogcíme"), relationship_, content), 0, 3, 1, 3);

    birthName_ = text(QStringLiteral("guardianBirthName"), values_.birthName);
    grid->addWidget(labeled(QStringLiteral("Születési név"), birthName_, content), 1, 0, 1, 3);
    mothersName_ = text(QStringLiteral("guardianMothersName"), values_.mothersName);
    grid->addWidget(labeled(QStringLiteral("Anyja neve"), mothersName_, content), 1, 3, 1, 3);

    birthPlace_ = text(QStringLiteral("guardianBirthPlace"), values_.birthPlace);
    grid->addWidget(labeled(QStringLiteral("Születési hely"), birthPlace_, content), 2, 0, 1, 3);
    birthDate_ = new HuDateField(QString(), values_.birthDate, {}, content);
    birthDate_->setObjectName(QStringLiteral("guardianBirthDate"));
    // values() does not ask the date field, so this handler is the one path by which a changed
    // birth date reaches the result.
    connect(birthDate_, &HuDateField::changed, this, [this](const std::optional<QString>& v) {
        values_.birthDate = v;
        birthDate_->setValue(v);
    });
    grid->addWidget(labeled(QStringLiteral("Születési idő"), birthDate_, content), 2, 3, 1, 3);

    address_ = text(QStringLiteral("guardianAddress"), values_.permanentAddress);
    auto* copyChild = new IconButton(QStringLiteral("home"), QStringLiteral("Gyermek lakcímének átvétele"), content);
    copyChild->setObjectName(QStringLiteral("copyChildAddress"));
    // The callable is copied into the connection and run at each click, so it returns the address
    // as it stands then, and whatever it refers to must outlive the dialog. The result replaces
    // the typed text, even when it is empty. The check is needed because calling an empty
    // std::function throws.
    connect(copyChild, &QToolButton::clicked, this, [this, childAddress] {
        if (childAddress) address_->setText(childAddress());
    });
    grid->addWidget(labeled(QStringLiteral("Lakcím"), withButton(address_, copyChild, content), content), 3, 0, 1, 3);
    residence_ = text(QStringLiteral("guardianResidence"), values_.temporaryAddress);
    auto* copyAddress = new IconButton(QStringLiteral("content_copy"), QStringLiteral("Lakcím másolása"), content);
    copyAddress->setObjectName(QStringLiteral("copyGuardianAddress"));
    // A one-time copy: later edits of the address do not follow into this field.
    connect(copyAddress, &QToolButton::clicked, this, [this] { residence_->setText(address_->text()); });
    grid->addWidget(labeled(QStringLiteral("Tartózkodási hely"), withButton(residence_, copyAddress, content), content),
                    3, 3, 1, 3);

    phone_ = text(QStringLiteral("guardianPhone"), values_.phone);
    grid->addWidget(labeled(QStringLiteral("Telefonszám"), phone_, content), 4, 0, 1, 3);
    email_ = text(QStringLiteral("guardianEmail"), values_.email);
    grid->addWidget(labeled(QStringLiteral("E-mail cím"), email_, content), 4, 3, 1, 3);

    workplace_ = text(QStringLiteral("guardianWorkplace"), values_.workplace);
    grid->addWidget(labeled(QStringLiteral("Munkahely"), workplace_, content), 5, 0, 1, 2);
    occupation_ = text(QStringLiteral("guardianOccupation"), values_.occupation);
    grid->addWidget(labeled(QStringLiteral("Foglalkozás"), occupation_, content), 5, 2, 1, 2);
    employmentStart_ = new HuDateField(QString(), values_.employmentStartDate, {}, content);
    employmentStart_->setObjectName(QStringLiteral("guardianEmploymentStart"));
    // As with the birth date, the new value must be stored here for values() to return it.
    connect(employmentStart_, &HuDateField::changed, this, [this](const std::optional<QString>& v) {
        values_.employmentStartDate = v;
        employmentStart_->setValue(v);
    });
    grid->addWidget(labeled(QStringLiteral("Munkaviszony kezdete"), employmentStart_, content), 5, 4, 1, 2);

    acts_ = new QCheckBox(QStringLiteral("Megállapodáskor eljáró törvényes képviselő"), content);
    acts_->setObjectName(QStringLiteral("guardianActs"));
    acts_->setChecked(values_.actsInAgreement);
    grid->addWidget(acts_, 6, 0, 1, 6);
    // Equal stretch on all six columns is what makes the spans of three come out as halves and
    // those of two as thirds.
    for (int column = 0; column < 6; ++column) grid->setColumnStretch(column, 1);

    // Only a choice of the user replaces a stored relationship outside the four.
    connect(relationship_, &QComboBox::activated, this,
            [this](int index) { values_.relationship = relationships().value(index); });

    body()->addWidget(content);
    body()->addStretch(1);
    // The width, 736 in total, starts from the fixed 680 of the content, so the two numbers have
    // to change together.
    resize(680 + 48 + 8, 600);
    name_->setFocus();
}

GuardianFormValues GuardianDialog::values() const {
    // Starting from values_ brings in the dates and the relationship; the lines below overwrite
    // the rest from the widgets. A new text input needs its own line here, or the dialog would
    // return the value it was opened with.
    GuardianFormValues v = values_;
    v.fullName = name_->text();
    v.birthName = birthName_->text();
    v.mothersName = mothersName_->text();
    v.birthPlace = birthPlace_->text();
    v.permanentAddress = address_->text();
    v.temporaryAddress = residence_->text();
    v.phone = phone_->text();
    v.email = email_->text();
    v.workplace = workplace_->text();
    v.occupation = occupation_->text();
    v.actsInAgreement = acts_->isChecked();
    return v;
}

} // namespace nidora
