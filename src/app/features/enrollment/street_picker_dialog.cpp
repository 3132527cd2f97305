/*
 * Builds a modal dialog with a search field above a list of streets, and wraps it in a coroutine
 * that yields the picked one. An edit of the field starts a search under a new generation number;
 * its answer reaches the list only while the dialog lives and that number is still the newest. The
 * rows and the vector of shown streets are filled together, so a clicked row's index finds its
 * street. The caller supplies the first streets and the search function, so the dialog knows
 * nothing of where streets come from.
 */
#include "features/enrollment/street_picker_dialog.h"

#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "dialog_await.h"
#include "features/enrollment/logic/application_record.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace nidora {

StreetPickerDialog::StreetPickerDialog(const QString& text, std::vector<db::Street> found, Search search,
                                       QWidget* parent)
    : QDialog(parent), search_(std::move(search)) {
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    setObjectName(QStringLiteral("streetPickerDialog"));
    setWindowTitle(QStringLiteral("Utcajegyzék kereső"));
    setModal(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, c.surface);
    setPalette(palette);
    resize(520, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(plainLabel(QStringLiteral("Utcajegyzék kereső"), this, 20, QFont::Bold, c.onSurface));

    field_ = new QLineEdit(text, this);
    field_->setObjectName(QStringLiteral("streetSearchField"));
    field_->setPlaceholderText(QStringLiteral("Utcanév vagy irányítószám"));
    field_->addAction(Icons::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    field_->setMaxLength(200);
    layout->addWidget(field_);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("streetList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid %1; padding: 6px 4px; }")
                             .arg(cssColor(c.outlineVariant)));
    layout->addWidget(list_, 1);
    // The register is often empty: the address can always be typed on the form.
    empty_ = plainLabel(QStringLiteral("Nincs találat az utcajegyzékben – a címet kézzel is beírhatod."), this, 13,
                        QFont::Normal, theme.mutedText());
    empty_->setObjectName(QStringLiteral("streetNoMatch"));
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->hide();
    layout->addWidget(empty_, 1);
    error_ = plainLabel(QString(), this, 13, QFont::DemiBold, c.error);
    error_->setObjectName(QStringLiteral("streetSearchError"));
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new Button(QStringLiteral("Bezárás"), Button::Variant::Text, this);
    close->setObjectName(QStringLiteral("streetCloseButton"));
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after the field got its first text, so opening the dialog starts no search; the
    // streets passed in as `found` stand for it.
    connect(field_, &QLineEdit::textChanged, this, &StreetPickerDialog::startSearch);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The row doubles as the index into shown_, which holds because showStreets fills both in
        // the same order. QListWidget::row gives -1 for an item it does not hold.
        const int row = list_->row(item);
        if (row < 0 || row >= int(shown_.size())) return;
        // Must be set before accept(), which emits the finished signal on which pickStreet copies
        // the choice.
        chosen_ = shown_[std::size_t(row)];
        accept();
    });
    showStreets(found);
    field_->setFocus();
}

QStringList StreetPickerDialog::shownTitles() const {
    QStringList out;
    for (const db::Street& s : shown_) out << application_record::streetTitle(s);
    return out;
}

// Asks for the label's own hidden flag, not isVisible(), which would be false for as long as the
// dialog itself is not on screen.
QString StreetPickerDialog::noMatchText() const {
    return empty_->isHidden() ? QString() : empty_->text();
}

// Raising generation_ outdates the searches still running; they are not cancelled, only ignored
// when they answer. Two quick edits start generations 1 and 2: if 1 answers last, 1 differs from 2
// and its streets are dropped. Without a search function the first streets simply stay.
void StreetPickerDialog::startSearch(const QString& text) {
    if (!search_) return;
    auto task = runSearch(QPointer<StreetPickerDialog>(this), ++generation_, search_, text);
    Q_UNUSED(task); // runs on; it catches everything itself
}

// Static, with its parameters taken by value: the coroutine owns its copies of the function and
// the text and may outlive the dialog, which it reaches only through the QPointer.
QCoro::Task<void> StreetPickerDialog::runSearch(QPointer<StreetPickerDialog> self, quint64 generation, Search search,
                                                QString text) {
    std::vector<db::Street> found;
    std::exception_ptr failure;
    try {
        found = co_await search(text);
    } catch (...) {
        // Held instead of handled here, so that the one check below also drops a failure that came
        // too late or after the dialog was gone.
        failure = std::current_exception();
    }
    // A search that a newer one overtook lands nowhere.
    if (!self || generation != self->generation_) co_return;
    if (failure) {
        self->error_->setText(QStringLiteral("Hiba: ") + errorMessage(failure));
        self->error_->show();
        // A failed search found nothing either: only the failure is told.
        self->empty_->hide();
        co_return;
    }
    // A success clears the message an earlier failed search left behind.
    self->error_->hide();
    self->showStreets(found);
}

void StreetPickerDialog::showStreets(const std::vector<db::Street>& streets) {
    shown_ = streets;
    list_->clear();
    list_->setVisible(!shown_.empty());
    empty_->setVisible(shown_.empty());
    for (const db::Street& s : shown_) {
        // Naming list_ as the parent appends the item and hands its ownership to the list. Each
        // row has two lines: the street's title, then postal code and city.
        auto* item = new QListWidgetItem(
            application_record::streetTitle(s) + QLatin1Char('\n') + s.postalCode + QLatin1Char(' ') + s.city, list_);
        item->setIcon(Icons::icon(QStringLiteral("signpost")));
    }
}

QCoro::Task<std::optional<db::Street>> pickStreet(QWidget* parent, QString text, std::vector<db::Street> found,
                                                  StreetPickerDialog::Search search) {
    auto* dialog = new StreetPickerDialog(text, std::move(found), std::move(search), parent);
    auto chosen = std::make_shared<std::optional<db::Street>>();
    // The choice is copied out while the signal runs, so the dialog is not touched after the wait.
    // It stays none on a close without a pick, as only a click on a row sets it.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen] { *chosen = dialog->chosen(); });
    co_await awaitDialog(dialog);
    co_return std::optional<db::Street>(*chosen);
}

} // namespace nidora
