/*
 * Builds a window-modal form with a title, a body for the caller's fields, a hidden error line and
 * two buttons, and runs an asynchronous save before it accepts. Clicking the confirming button
 * enters confirm, which accepts at once when there is no action and otherwise starts the runSave
 * coroutine. The saving_ flag spans the whole save, so a second confirmation cannot start another
 * one. On failure the dialog stays open with the error shown.
 */
#include "core/widgets/form_dialog.h"

#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/widgets/button.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/tab_order.h"
#include "dialog_await.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nidora {

FormDialog::FormDialog(const QString& objectName, const QString& title, const QString& confirmText, QWidget* parent,
                       bool scrolling)
    : QDialog(parent) {
    const AppTheme& theme = AppTheme::light();
    setObjectName(objectName);
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.colors().surface);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    title_ = plainLabel(title, this, 20, QFont::Bold, theme.colors().onSurface);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setWordWrap(true);
    layout->addWidget(title_);

    auto* content = new QWidget(this);
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(0, 0, scrolling ? 8 : 0, 0);
    body_->setSpacing(12);
    if (scrolling) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("dialogScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        scroll->setWidget(content);
        content->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        layout->addWidget(scroll, 1);
    } else {
        layout->addWidget(content, 1);
    }

    error_ = plainLabel(QString(), this, 13, QFont::DemiBold, theme.colors().error);
    error_->setObjectName(QStringLiteral("formError"));
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new Button(QStringLiteral("Mégse"), Button::Variant::Text, this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    confirm_ = new Button(confirmText, Button::Variant::Filled, this);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    // Enter in a one-line field confirms, through the same click and its checks.
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &FormDialog::confirm);
}

// isHidden tells whether the label itself was hidden, so a set error is reported even while the
// dialog is not on screen.
QString FormDialog::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

void FormDialog::setDestructive(bool destructive) {
    // A removal is never the answer to Enter typed in a field.
    confirm_->setDefault(!destructive);
    const ColorScheme& c = AppTheme::light().colors();
    confirm_->setStyleSheet(destructive ? QStringLiteral("nidora--Button { background: %1; color: %2; border: none; }")
                                              .arg(cssColor(c.error), cssColor(c.onError))
                                        : QString());
}

void FormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    orderTabsVisually(this);
}

void FormDialog::confirm() {
    // The flag is set before the first suspension in runSave, so a repeated click or Enter during
    // a save ends here.
    if (saving_) return;
    if (!action_) {
        accept();
        return;
    }
    auto task = runSave(QPointer<FormDialog>(this), action_);
    Q_UNUSED(task); // runs on after the handle is dropped
}

// Static and with parameters taken by value: they live in the coroutine frame, so the action
// outlasts the dialog if that is destroyed while the save runs.
QCoro::Task<void> FormDialog::runSave(QPointer<FormDialog> self, SaveAction action) {
    self->saving_ = true;
    self->confirm_->setEnabled(false);
    self->error_->hide();
    // The exception is kept rather than handled in the catch block, so success and failure both
    // pass the check below before any member is touched.
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog may be gone after the await; the guarded pointer is null then, and the outcome of
    // the save is dropped.
    if (!self) co_return;
    self->saving_ = false;
    self->confirm_->setEnabled(true);
    if (!failure) {
        self->accept();
        co_return;
    }
    self->error_->setText(QStringLiteral("Hiba: ") + errorMessage(failure));
    self->error_->show();
    growDialogToFit(self);
}

} // namespace nidora
