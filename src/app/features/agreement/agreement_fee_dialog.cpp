/*
 * Builds the modal form for one fee record and carries its input through to a save callback. Each
 * change of an amount runs recompute(), which parses both amounts and either shows the calculation
 * or the refusal. confirm() parses them again, gathers a Values and starts runSave(), which awaits
 * the callback and then closes the dialog or shows the failure above the buttons. The parsing and
 * the calculation text come from the agreement logic, so the dialog holds no fee rules of its own.
 * saving_ keeps a second confirm from starting while one runs.
 */
#include "features/agreement/agreement_fee_dialog.h"

#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/widgets/button.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/plain_label.h"
#include "features/agreement/logic/agreement_logic.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace nidora {

namespace {

constexpr int kDialogWidth = 560;

// A labelled amount field.
QLineEdit* amountField(QWidget* parent, QHBoxLayout* row, const QString& label, const QString& value,
                       const QString& name) {
    const AppTheme& theme = AppTheme::light();
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(plainLabel(label, parent, 12, QFont::DemiBold, theme.colors().onSurfaceVariant));
    auto* field = new QLineEdit(value, parent);
    field->setObjectName(name);
    field->setInputMethodHints(Qt::ImhPreferNumbers);
    field->setMaxLength(32);
    column->addWidget(field);
    column->addStretch(1);
    row->addLayout(column, 1);
    return field;
}

// The error line under the amount fields, as wide as the row, so the sentence is never squeezed.
QLabel* amountError(QWidget* parent, QVBoxLayout* layout, const QString& name) {
    QLabel* error = plainLabel(QString(), parent, 12, QFont::Normal, AppTheme::light().colors().error);
    error->setObjectName(name);
    error->setWordWrap(true);
    error->hide();
    layout->addWidget(error);
    return error;
}

// Builds a labelled drop-down whose first entry carries no data and stands for "no exemption";
// chosen() relies on that to turn it back into nullopt.
QComboBox* exemptionBox(QWidget* parent, QVBoxLayout* layout, const QString& label, const QString& name,
                        const QStringList& options, const std::optional<QString>& stored) {
    const AppTheme& theme = AppTheme::light();
    layout->addWidget(plainLabel(label, parent, 12, QFont::DemiBold, theme.colors().onSurfaceVariant));
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // Sized by a fixed number of characters instead of the longest option, so a long title can't
    // force the fixed-width dialog apart; the tooltip holds the text that gets cut.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(20);
    box->view()->setTextElideMode(Qt::ElideRight);
    box->addItem(QStringLiteral("– Nincs mentesség –"));
    for (const QString& option : options) {
        box->addItem(option, option);
        box->setItemData(box->count() - 1, option, Qt::ToolTipRole);
    }
    // No stored reason, or an empty one, selects entry 0. findData() gives -1 for a text that is
    // not among the options, and that falls back to entry 0 as well.
    const int index = stored && !stored->isEmpty() ? box->findData(*stored) : 0;
    box->setCurrentIndex(index < 0 ? 0 : index);
    layout->addWidget(box);
    return box;
}

// Reads the entry's data, not its shown text: the first entry was added without data, so it yields
// an invalid QVariant and thus nullopt.
std::optional<QString> chosen(const QComboBox* box) {
    const QVariant data = box->currentData();
    if (!data.isValid() || data.toString().isEmpty()) return std::nullopt;
    return data.toString();
}

} // namespace

AgreementFeeDialog::AgreementFeeDialog(Input input, SaveAction save, QWidget* parent)
    : QDialog(parent), input_(std::move(input)), save_(std::move(save)) {
    const AppTheme& theme = AppTheme::light();
    const bool isNew = !input_.existing;
    const QString title = isNew ? QStringLiteral("Új térítési díj sor") : QStringLiteral("Térítési díj szerkesztése");
    setObjectName(QStringLiteral("agreementFeeDialog"));
    setWindowTitle(title);
    setModal(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.colors().surface);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    QLabel* heading = plainLabel(title, this, 20, QFont::Bold, theme.colors().onSurface);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(heading);

    const auto& e = input_.existing;
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    meal_ = amountField(this, row, QStringLiteral("Étkezés nettó (Ft/nap)"),
                        e ? QString::number(e->mealFeeNet) : QStringLiteral("0"), QStringLiteral("feeMeal"));
    care_ = amountField(this, row, QStringLiteral("Gondozási díj (Ft/nap)"),
                        e ? QString::number(e->careFee) : QStringLiteral("0"), QStringLiteral("feeCare"));
    // An existing record without a date is offered today's date, just like a new record.
    const std::optional<QString> date = e && e->effectiveDate ? e->effectiveDate : std::optional(input_.today);
    date_ = new HuDateField(QStringLiteral("Dátum"), date, {}, this);
    date_->setObjectName(QStringLiteral("feeDate"));
    // Hands the reported value back to the field, from which confirm() later takes it through
    // value().
    connect(date_, &HuDateField::changed, this,
            [this](const std::optional<QString>& value) { date_->setValue(value); });
    auto* dateColumn = new QVBoxLayout;
    dateColumn->addWidget(date_);
    dateColumn->addStretch(1);
    row->addLayout(dateColumn, 1);
    layout->addLayout(row);
    amountError_ = amountError(this, layout, QStringLiteral("feeAmountError"));

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("feeLiveBox"));
    const StateColors& info = theme.colors().infoState;
    // The selector names this one frame, so the border and background don't spread to the label
    // inside it.
    box->setStyleSheet(QStringLiteral("QFrame#feeLiveBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(cssColor(info.container), cssColor(info.outline)));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    live_ = plainLabel(QString(), box, 13, QFont::DemiBold, info.content);
    live_->setObjectName(QStringLiteral("feeLiveText"));
    live_->setWordWrap(true);
    boxLayout->addWidget(live_);
    layout->addWidget(box);

    mealExemption_ =
        exemptionBox(this, layout, QStringLiteral("Étkezési díj fizetése alóli mentesülés jogcíme"),
                     QStringLiteral("feeMealExemption"), input_.mealOptions, e ? e->mealExemptionReason : std::nullopt);
    careExemption_ =
        exemptionBox(this, layout, QStringLiteral("Gondozási díj fizetése alóli mentesülés jogcíme"),
                     QStringLiteral("feeCareExemption"), input_.careOptions, e ? e->careExemptionReason : std::nullopt);

    error_ = plainLabel(QString(), this, 13, QFont::DemiBold, theme.colors().error);
    error_->setObjectName(QStringLiteral("formError"));
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new Button(QStringLiteral("Mégse"), Button::Variant::Text, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    confirm_ = new Button(QStringLiteral("Mentés"), Button::Variant::Filled, this);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &AgreementFeeDialog::confirm);
    connect(meal_, &QLineEdit::textChanged, this, &AgreementFeeDialog::recompute);
    connect(care_, &QLineEdit::textChanged, this, &AgreementFeeDialog::recompute);
    // The initial amounts were set before textChanged was connected, so the first calculation has
    // to be started by hand.
    recompute();

    // The width must be fixed before fitHeight(), which works out the height for the current
    // width().
    setFixedWidth(kDialogWidth);
    fitHeight();
}

QString AgreementFeeDialog::liveText() const {
    return live_->text();
}
QString AgreementFeeDialog::mealError() const {
    return agreement::parseFeeAmount(meal_->text()) ? QString() : agreement::feeAmountError();
}
QString AgreementFeeDialog::careError() const {
    return agreement::parseFeeAmount(care_->text()) ? QString() : agreement::feeAmountError();
}
// Asks isHidden() and not isVisible(), so the answer depends on the label itself and not on
// whether the dialog is on screen.
QString AgreementFeeDialog::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

void AgreementFeeDialog::recompute() {
    const auto meal = agreement::parseFeeAmount(meal_->text());
    const auto care = agreement::parseFeeAmount(care_->text());
    const ColorScheme& c = AppTheme::light().colors();
    const QString invalid = QStringLiteral("QLineEdit { border: 2px solid %1; }").arg(cssColor(c.error));
    // One line under the amounts; the refused field is the one framed in red.
    const bool refused = !meal || !care;
    // True when the error line is about to appear or vanish: hidden while refused, or shown while
    // accepted. It must be worked out before setVisible() below, or the change could no longer be
    // seen.
    const bool changed = amountError_->isHidden() == refused;
    amountError_->setText(agreement::feeAmountError());
    amountError_->setVisible(refused);
    // An empty style sheet takes the red frame off again.
    meal_->setStyleSheet(meal ? QString() : invalid);
    care_->setStyleSheet(care ? QString() : invalid);
    if (meal && care) {
        stylePlainLabel(live_, 13, QFont::DemiBold, c.infoState.content);
        live_->setText(agreement::feeLiveText(*meal, *care, input_.vat));
    } else {
        stylePlainLabel(live_, 13, QFont::DemiBold, c.error);
        live_->setText(agreement::feeAmountError());
    }
    if (changed) fitHeight();
}

// Sets the height to what the wrapped texts need at the current width. The minimum is changed
// before the resize, because Qt does not size a widget below its minimum and the dialog could then
// not shrink when an error line goes away.
void AgreementFeeDialog::fitHeight() {
    layout()->activate();
    const int height = layout()->totalHeightForWidth(width());
    setMinimumHeight(height);
    resize(width(), height);
}

void AgreementFeeDialog::confirm() {
    if (saving_) return;
    const auto meal = agreement::parseFeeAmount(meal_->text());
    const auto care = agreement::parseFeeAmount(care_->text());
    // Nothing is saved while either amount is refused; recompute() puts the refusal on show and
    // the input stays as typed.
    if (!meal || !care) {
        recompute();
        return;
    }
    Values values;
    values.meal = *meal;
    values.care = *care;
    values.date = date_->value();
    values.mealExemption = chosen(mealExemption_);
    values.careExemption = chosen(careExemption_);
    // An empty std::function would throw when called, so without a save action the dialog just
    // accepts.
    if (!save_) {
        accept();
        return;
    }
    auto task = runSave(QPointer<AgreementFeeDialog>(this), save_, values);
    Q_UNUSED(task); // runs on after the handle is dropped
}

// Static, with its arguments taken by value: the coroutine frame owns the callback and the values,
// so both last through the await even if the dialog is deleted meanwhile. The dialog itself is
// reached through the QPointer.
QCoro::Task<void> AgreementFeeDialog::runSave(QPointer<AgreementFeeDialog> self, SaveAction save, Values values) {
    // A QCoro task starts running at once, so this is set before confirm() returns and a second
    // click is turned away.
    self->saving_ = true;
    self->confirm_->setEnabled(false);
    self->error_->hide();
    // The exception is carried out of the handler, so success and failure both pass the check for
    // a deleted dialog before any member is touched.
    std::exception_ptr failure;
    try {
        co_await save(values);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    self->saving_ = false;
    self->confirm_->setEnabled(true);
    if (!failure) {
        self->accept();
        co_return;
    }
    self->error_->setText(QStringLiteral("Mentési hiba: ") + errorMessage(failure));
    self->error_->show();
    // The error line has just become visible and needs room, so the height is worked out anew.
    self->fitHeight();
}

} // namespace nidora
