/*
 * Builds the modal question shown when a save collides with a colleague's newer one, and wraps it
 * in a coroutine that yields the answer. Each button first stores its choice in resolution_ and
 * then closes the dialog. The finished signal copies that choice into a value shared with the
 * coroutine, which returns it once the dialog is done. The member and the shared value both start
 * as Cancel, so closing the window without a button counts as cancelling.
 */
#include "core/network/ui/optimistic_conflict_dialog.h"

#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "dialog_await.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace nidora {

OptimisticConflictDialog::OptimisticConflictDialog(const QString& message, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("optimisticConflictDialog"));
    setWindowTitle(QStringLiteral("Egyidejű módosítás történt"));
    setModal(true);
    const ColorScheme& c = AppTheme::light().colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(QStringLiteral("sync_problem"), 28, QColor(0xE6, 0x51, 0x00), devicePixelRatioF()));
    icon->setFixedSize(28, 28);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* title = new QLabel(QStringLiteral("Egyidejű módosítás történt"), this);
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::Bold);
    title->setFont(f);
    header->addWidget(title, 1);
    layout->addLayout(header);

    auto* body = new QLabel(message + QStringLiteral("\n\nHa most elmented a saját adataidat, felülírhatod a kollégád "
                                                     "friss módosítását.\n\nMit szeretnél tenni?"),
                            this);
    body->setObjectName(QStringLiteral("conflictBody"));
    // The message is joined in as it comes, so plain text keeps a character such as < visible as
    // typed; with automatic detection QLabel could take it for markup.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    // At least 480 wide, and as wide as the dialog: a fixed width makes the layout measure the wrapped
    // text at the dialog's width, so a dialog widened for its buttons cut the first and last lines.
    body->setMinimumWidth(480);
    layout->addWidget(body);
    layout->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new Button(QStringLiteral("Mégse"), Button::Variant::Text, this);
    cancel->setObjectName(QStringLiteral("conflictCancel"));
    auto* overwrite = new Button(QStringLiteral("save"), QStringLiteral("Saját módosítás felülírása"),
                                 Button::Variant::Outlined, this);
    overwrite->setObjectName(QStringLiteral("conflictOverwrite"));
    overwrite->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %1; }").arg(cssColor(c.error)));
    auto* reload = new Button(QStringLiteral("refresh"), QStringLiteral("Frissítés a legújabb adatokra"),
                              Button::Variant::Filled, this);
    reload->setObjectName(QStringLiteral("conflictReload"));
    // Enter chooses reloading, the answer that overwrites nobody's data. A focused auto-default
    // button would take Enter for itself, so the loop below turns that off for the other two:
    // overwriting takes a click or the space bar on that button.
    reload->setDefault(true);
    for (QPushButton* b : {static_cast<QPushButton*>(cancel), static_cast<QPushButton*>(overwrite)})
        b->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(overwrite);
    buttons->addWidget(reload);
    layout->addLayout(buttons);

    // The choice is stored before the dialog closes because reject() and accept() emit finished,
    // and the handler connected in showOptimisticConflictDialog reads resolution() at that moment.
    // Closing first would report the earlier value.
    connect(cancel, &QPushButton::clicked, this, [this] {
        resolution_ = ConflictResolution::Cancel;
        reject();
    });
    connect(overwrite, &QPushButton::clicked, this, [this] {
        resolution_ = ConflictResolution::Overwrite;
        accept();
    });
    connect(reload, &QPushButton::clicked, this, [this] {
        resolution_ = ConflictResolution::ReloadLatest;
        accept();
    });
    // Polished first, so that the buttons' hints are the style sheet's: the dialog is as wide as
    // the wider of the text and the button row, and as tall as the text wraps at that width.
    ensurePolished();
    fitDialog(this, 536);
}

QCoro::Task<ConflictResolution> showOptimisticConflictDialog(QWidget* parent, OptimisticConflictException error) {
    auto* dialog = new OptimisticConflictDialog(error.message(), parent);
    // Held by both the lambda and the coroutine, so the answer can be read after the await without
    // touching the dialog, which may be gone by then.
    auto answer = std::make_shared<ConflictResolution>(ConflictResolution::Cancel);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer] { *answer = dialog->resolution(); });
    co_await awaitDialog(dialog);
    co_return ConflictResolution(*answer);
}

} // namespace nidora
