/*
 * Shows the nursery list and lets the user add, edit and soft-delete entries. The rows are drawn
 * from the nurseries resource in the shared AppState and rebuilt whenever that resource reports a
 * change. Buttons and rows start detached coroutines that ask in a dialog, write through the
 * repository, log an audit entry and then bump the data refresh tick. The coroutines never edit
 * the rows themselves. As the tab may be destroyed while one is suspended, each keeps a local
 * reference to the state and a guarded pointer to the tab.
 */
#include "features/settings/tabs/nurseries_tab.h"

#include "core/auth/audit_action.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "dialog_await.h"
#include "features/settings/settings_form_dialog.h"
#include "features/settings/settings_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

using settingsui::circleBadge;
using settingsui::ClickableRow;

NurseriesTab::NurseriesTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("nurseriesTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(settingsui::heading(QStringLiteral("Bölcsődék törzslistája"), this), 1);
    auto* add = new Button(QStringLiteral("add"), QStringLiteral("Új bölcsőde"), Button::Variant::Filled, this);
    add->setObjectName(QStringLiteral("newNurseryButton"));
    top->addWidget(add);
    layout->addLayout(top);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new settingsui::LoadStateView(scroll);
    list_->setObjectName(QStringLiteral("nurseryList"));
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);

    // The slot can't await, so the coroutine is handed to startDetached and runs on after the slot
    // returns. Called without an argument, the dialog creates a new nursery.
    connect(add, &QPushButton::clicked, this, [this] { startDetached(openNurseryDialog()); });
    // With the tab as context object, Qt drops this connection when the tab is destroyed, so
    // refresh() isn't called on a dead widget.
    connect(&state_.nurseries(), &AsyncResourceBase::changed, this, [this] { refresh(); });
    // The signal reports later changes only; this call draws the state the resource is already in.
    refresh();
}

// Picks one of three views from the resource: error, loading or rows. The rows are rebuilt from
// scratch on each call, so nothing may hold on to a row widget between calls.
void NurseriesTab::refresh() {
    auto& resource = state_.nurseries();
    if (!resource.hasValue()) {
        if (resource.hasError())
            list_->showError(resource.errorMessage());
        else
            list_->showLoading();
        return;
    }
    // An error beside an older value replaces the rows only once loading has ended. During a retry
    // (value, error and loading all set) the code falls through and the old rows stay visible
    // instead of flickering.
    if (resource.hasError() && !resource.isLoading()) {
        list_->showError(resource.errorMessage());
        return;
    }
    list_->clearContent();
    QVBoxLayout* rows = list_->showContent();
    const ColorScheme& colors = AppTheme::light().colors();
    const std::vector<db::Nursery>& nurseries = *resource.value();
    for (std::size_t i = 0; i < nurseries.size(); ++i) {
        // A copy, which the lambdas below copy again: a click may come after the resource has
        // replaced its vector, when a reference into it would dangle.
        const db::Nursery n = nurseries[i];
        auto* row = new ClickableRow(list_, [this, n] { startDetached(openNurseryDialog(n)); });
        row->setObjectName(QStringLiteral("nurseryRow"));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(8, 10, 8, 10);
        rl->setSpacing(12);
        // The legacy id is optional; a nursery without one gets "-" in its badge.
        rl->addWidget(circleBadge(n.legacyId ? QString::number(*n.legacyId) : QStringLiteral("-"), row,
                                  colors.onPrimaryContainer, colors.primaryContainer));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = plainLabel(n.name, row, 14, QFont::Bold, colors.onSurface);
        name->setObjectName(QStringLiteral("nurseryName"));
        texts->addWidget(name);
        texts->addWidget(settingsui::mutedText(n.address, row));
        rl->addLayout(texts, 1);
        auto* edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Szerkesztés"), row);
        edit->setObjectName(QStringLiteral("editNurseryButton"));
        auto* remove = new IconButton(QStringLiteral("delete"), QStringLiteral("Törlés"), row, 20, colors.error);
        remove->setObjectName(QStringLiteral("deleteNurseryButton"));
        rl->addWidget(edit);
        rl->addWidget(remove);
        connect(edit, &QToolButton::clicked, this, [this, n] { startDetached(openNurseryDialog(n)); });
        connect(remove, &QToolButton::clicked, this, [this, n] { startDetached(deleteNursery(n)); });
        rows->addWidget(row);
        // Dividers go between rows only, so three nurseries get two of them.
        if (i + 1 < nurseries.size()) rows->addWidget(settingsui::divider(list_));
    }
    // Takes up the spare height, which keeps a short list at the top.
    rows->addStretch(1);
}

// Serves both adding and editing: without a value in existing it creates a nursery, with one it
// changes that record. The argument is taken by value so that it lives in the coroutine frame and
// stays valid across the awaits.
QCoro::Task<void> NurseriesTab::openNurseryDialog(std::optional<db::Nursery> existing) {
    // The tab may be gone after any co_await. Later steps use the local state reference, not the
    // member, and check self before they touch the widget.
    QPointer<NurseriesTab> self(this);
    AppState& state = state_;
    auto* dialog = new SettingsFormDialog(this, QStringLiteral("nurseryDialog"),
                                          existing ? QStringLiteral("Bölcsőde szerkesztése")
                                                   : QStringLiteral("Új bölcsőde hozzáadása"));
    QLineEdit* name = settingsui::lineEdit(QStringLiteral("nurseryNameField"), dialog);
    QLineEdit* address = settingsui::lineEdit(QStringLiteral("nurseryAddressField"), dialog);
    if (existing) {
        name->setText(existing->name);
        address->setText(existing->address);
    }
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Bölcsőde neve *"), name, dialog));
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Címe"), address, dialog));
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    dialog->addButton(QStringLiteral("saveButton"), QStringLiteral("Mentés"), Button::Variant::Filled,
                      QDialog::Accepted);
    // Filled by the accepted handler while the fields still exist, so nothing after the await has
    // to read the dialog's widgets. Both strings live in the coroutine frame, which stays
    // suspended while the dialog is open, so capturing them by reference holds.
    QString typedName, typedAddress;
    connect(dialog, &QDialog::accepted, dialog, [&typedName, &typedAddress, name, address] {
        typedName = name->text().trimmed();
        typedAddress = address->text().trimmed();
    });
    dialog->fit(460);
    name->setFocus();
    const int answer = co_await awaitDialog(dialog);
    // Text is trimmed first, so a name of spaces only counts as empty and ends here without a
    // message or a write. An empty address is accepted.
    if (answer != QDialog::Accepted || typedName.isEmpty()) co_return;

    const auto repo = state.nidoraRepository();
    const auto auth = state.authRepository();
    const auto user = state.currentUser();
    const QString now = HuDateUtils::nowUtcIso();
    db::NurseriesCompanion row;
    // Editing keeps the id, so the save refers to the same record; a new nursery gets a fresh UUID
    // in its 36-character form without braces.
    row.id = existing ? existing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    row.legacyId = existing ? existing->legacyId : std::nullopt;
    row.name = typedName;
    row.address = typedAddress;
    // An edit keeps the creation time and moves only updatedAt. For a new nursery both take the
    // same now, so they are exactly equal.
    row.createdAt = existing ? existing->createdAt : now;
    row.updatedAt = now;
    co_await repo->saveNursery(row);
    const std::optional<QString> entityId = existing ? std::optional<QString>(existing->id) : std::nullopt;
    // Logged after the awaited save, so a save that throws leaves no audit entry for a change that
    // didn't happen.
    co_await auth->logAudit(
        QString(existing ? AuditAction::Update : AuditAction::Create), QStringLiteral("nursery"), typedName,
        (existing ? QStringLiteral("Bölcsőde adatai módosítva (") : QStringLiteral("Új bölcsőde felvéve (")) +
            typedAddress + QStringLiteral(")"),
        user, entityId);
    // Comes after both writes have finished, so anything that reloads on the tick finds the new
    // data. It needs only state and therefore runs even if the tab is gone.
    state.dataRefreshTick().bump();
    if (self)
        Snackbar::show(this,
                       existing ? QStringLiteral("Bölcsőde módosítva.") : QStringLiteral("Új bölcsőde hozzáadva."),
                       SnackbarKind::Success);
}

// Asks first, then soft-deletes. The nursery is a by-value copy, so its id and name are still at
// hand for the audit entry and the message after the record has been deleted.
QCoro::Task<void> NurseriesTab::deleteNursery(db::Nursery nursery) {
    QPointer<NurseriesTab> self(this);
    AppState& state = state_;
    const auto repo = state.nidoraRepository();
    // Counted before the dialog is built because the number chooses its text: 0 gives the plain
    // question, 3 gives the warning with "3" in place of %2. The references don't block the
    // deletion.
    const int count = co_await repo->countNurseryReferences(nursery.id);
    // The tab becomes the dialog's parent next, so there is no point in going on without it.
    if (!self) co_return;
    auto* dialog =
        new SettingsFormDialog(this, QStringLiteral("deleteNurseryDialog"), QStringLiteral("Bölcsőde törlése"));
    // One pass of arg(): a "%1" in the name stays as typed.
    dialog->addText(count <= 0
                        ? QStringLiteral("Biztosan törlöd a(z) \"%1\" bölcsődét a törzslistából?").arg(nursery.name)
                        : QStringLiteral("Biztosan törlöd a(z) \"%1\" bölcsődét?\n\nFigyelem: jelenleg %2 gyermek "
                                         "felvételi adatánál szerepel ez a bölcsőde. A törléssel eltűnik a választható "
                                         "listákból, a meglévő rekordok sértetlenek maradnak.")
                              .arg(nursery.name, QString::number(count)));
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    SettingsFormDialog::paintDanger(dialog->addButton(QStringLiteral("deleteButton"), QStringLiteral("Törlés"),
                                                      Button::Variant::Filled, QDialog::Accepted));
    dialog->fit(480);
    // Cancelling or closing the dialog ends here, before anything is written.
    if (co_await awaitDialog(dialog) != QDialog::Accepted) co_return;
    const auto auth = state.authRepository();
    const auto user = state.currentUser();
    co_await repo->softDeleteNursery(nursery.id);
    co_await auth->logAudit(QString(AuditAction::Delete), QStringLiteral("nursery"), nursery.name,
                            QStringLiteral("Bölcsőde törölve a törzslistából"), user, nursery.id);
    state.dataRefreshTick().bump();
    if (self) Snackbar::show(this, QStringLiteral("Bölcsőde törölve: ") + nursery.name, SnackbarKind::Success);
}

} // namespace nidora
