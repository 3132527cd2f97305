/*
 * Shows the audit log as a filtered list and passes the shown entries on to a CSV file or a PDF
 * preview. The search text, the two combo boxes and the refresh tick lead to requery(), which
 * numbers the request and starts query(); the answer goes into AuditEntryModel, and show() then
 * sets the count, the buttons and the visible page. The delegate and both exports read the model's
 * rows, so screen, file and print share one source. A coroutine may outlive the tab, so code that
 * touches the tab after a wait checks a QPointer first.
 */
#include "features/settings/tabs/audit_log_tab.h"

#include "core/auth/audit_action.h"
#include "core/pdf/document_services.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/save_file_chooser.h"
#include "core/widgets/snackbar.h"
#include "features/settings/logic/audit_csv.h"
#include "features/settings/settings_widgets.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace nidora {

// Holds the last accepted answer as a flat list. Views get only the title through data(); the
// delegate and the exports read rows directly. Change rows through reset() alone, or an attached
// view keeps a stale row count.
class AuditEntryModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= int(rows.size())) return {};
        return title(rows[std::size_t(index.row())]);
    }
    // The begin and end calls must enclose the assignment: they make the view drop its old indexes
    // and ask for the row count again. References to single rows do not survive this call.
    void reset(std::vector<db::AuditLog> fresh) {
        beginResetModel();
        rows = std::move(fresh);
        endResetModel();
    }
    // An entry without an entity label shows its details alone, so no title starts with a dangling
    // dash. Label "A" with details "B" gives "A  –  B".
    static QString title(const db::AuditLog& e) {
        return e.entityLabel.isEmpty() ? e.details : e.entityLabel + QStringLiteral("  –  ") + e.details;
    }
    static QString subtitle(const db::AuditLog& e) {
        return auditTime(e.timestamp) + QStringLiteral("  •  ") + e.userFullName + QStringLiteral(" (") + e.username +
               QStringLiteral(" – ") + auditRoleLabel(e.userRole) + QStringLiteral(")");
    }
    std::vector<db::AuditLog> rows;
};

namespace {

// The fixed offsets in paint() are laid out for this height: title from 8 to 30, subtitle from 30
// to 50, separator on the last pixel row. Change them together.
constexpr int kRowHeight = 58;
constexpr int kBadgeWidth = 150;

// Paints a row: the action badge, the title and the subtitle; texts are plain, elided at the edge.
class AuditEntryDelegate : public QStyledItemDelegate {
public:
    AuditEntryDelegate(const AuditEntryModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
    // No width of its own: a list of one column gives each row the viewport's width, also once the
    // vertical scroll bar has narrowed it (a width taken from the first row stayed the wider one
    // and brought a sideways scroll bar).
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kRowHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The row number indexes the vector directly, which relies on the view showing the same
        // model that this delegate was given.
        const db::AuditLog& e = model_->rows[std::size_t(index.row())];
        const ColorScheme& colors = AppTheme::light().colors();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const QColor color = AuditLogTab::actionColor(e.action);
        // Centred vertically: (58 - 26) / 2 leaves 16 pixels above and below. The corner radius of
        // 13 is half the height of 26, which makes the ends round.
        const QRect badge(r.left() + 8, r.top() + (kRowHeight - 26) / 2, kBadgeWidth, 26);
        p->setPen(Qt::NoPen);
        p->setBrush(withOpacity(color, 0.14));
        p->drawRoundedRect(badge, 13, 13);
        QFont f = option.font;
        f.setPixelSize(12);
        f.setBold(true);
        p->setFont(f);
        p->setPen(color);
        p->drawText(badge.adjusted(6, 0, -6, 0), Qt::AlignCenter,
                    QFontMetrics(f).elidedText(AuditAction::label(e.action), Qt::ElideRight, badge.width() - 12));
        // QRect::right() is the last pixel inside, so in a row starting at 0 the badge ends at 157
        // and the text starts at 171. In a row 800 wide, 799 - 171 - 8 leaves 620 pixels for the
        // text.
        const int textLeft = badge.right() + 14;
        const int textWidth = r.right() - textLeft - 8;
        f.setBold(false);
        f.setPixelSize(14);
        f.setWeight(QFont::Medium);
        p->setFont(f);
        p->setPen(colors.onSurface);
        // Line breaks and runs of spaces in the details become single spaces, since the title has
        // room for one line only.
        const QString title = AuditEntryModel::title(e).simplified();
        p->drawText(QRect(textLeft, r.top() + 8, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(title, Qt::ElideRight, textWidth));
        f.setWeight(QFont::Normal);
        f.setPixelSize(12);
        p->setFont(f);
        p->setPen(colors.onSurfaceVariant);
        p->drawText(QRect(textLeft, r.top() + 30, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(AuditEntryModel::subtitle(e), Qt::ElideRight, textWidth));
        p->setPen(colors.outlineVariant);
        p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p->restore();
    }

private:
    const AuditEntryModel* model_;
};

// The order here is the order of the entries in the action filter.
const QLatin1StringView kActions[] = {AuditAction::Login,  AuditAction::Logout,         AuditAction::Create,
                                      AuditAction::Update, AuditAction::Delete,         AuditAction::Print,
                                      AuditAction::Backup, AuditAction::SettingsUpdate, AuditAction::UserChange};

} // namespace

// Matches the stored action code, not its translated label. The delegate uses the colour at full
// strength for the badge text and at 0.14 opacity for its background.
QColor AuditLogTab::actionColor(const QString& action) {
    if (action == AuditAction::Create) return QColor(0x2E, 0x7D, 0x32); // green
    if (action == AuditAction::Update) return QColor(0x15, 0x65, 0xC0); // blue
    if (action == AuditAction::Delete) return QColor(0xC6, 0x28, 0x28); // red
    if (action == AuditAction::Print) return QColor(0x00, 0x79, 0x6B);  // teal
    if (action == AuditAction::Backup) return QColor(0xEF, 0x6C, 0x00); // orange
    if (action == AuditAction::SettingsUpdate || action == AuditAction::UserChange) return QColor(0x51, 0x2D, 0xA8);
    return QColor(0x54, 0x6E, 0x7A); // blue-grey: sign-ins and anything unknown
}

AuditLogTab::AuditLogTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("auditLogTab"));
    const ColorScheme& colors = AppTheme::light().colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->addWidget(settingsui::heading(QStringLiteral("Audit napló (Eseménynapló)"), this));
    texts->addWidget(settingsui::mutedText(
        QStringLiteral("Minden bejelentkezés, adatlap-módosítás, törlés és nyomtatás törölhetetlenül naplózva."),
        this));
    top->addLayout(texts, 1);
    csv_ = new Button(QStringLiteral("table_view"), QStringLiteral("Excel (CSV)"), Button::Variant::Outlined, this);
    csv_->setObjectName(QStringLiteral("auditCsvButton"));
    top->addWidget(csv_, 0, Qt::AlignTop);
    pdf_ = new Button(QStringLiteral("print"), QStringLiteral("Napló nyomtatása (PDF)"), Button::Variant::Tonal, this);
    pdf_->setObjectName(QStringLiteral("auditPdfButton"));
    top->addWidget(pdf_, 0, Qt::AlignTop);
    layout->addLayout(top);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(10);
    search_ =
        settingsui::lineEdit(QStringLiteral("auditSearch"), this, QStringLiteral("Keresés gyermekre, részletekre"));
    filters->addWidget(search_, 2, Qt::AlignBottom);
    user_ = new QComboBox(this);
    user_->setObjectName(QStringLiteral("auditUserFilter"));
    user_->setMinimumHeight(36);
    // An invalid QVariant as item data means "no filter"; query() turns it into nullopt. The same
    // holds for the first entry of the action filter.
    user_->addItem(QStringLiteral("Minden felhasználó"), QVariant());
    filters->addWidget(settingsui::labeledField(QStringLiteral("Felhasználó"), user_, this), 1);
    action_ = new QComboBox(this);
    action_->setObjectName(QStringLiteral("auditActionFilter"));
    action_->setMinimumHeight(36);
    action_->addItem(QStringLiteral("Minden művelet"), QVariant());
    for (QLatin1StringView code : kActions) action_->addItem(AuditAction::label(QString(code)), QString(code));
    filters->addWidget(settingsui::labeledField(QStringLiteral("Művelet"), action_, this), 1);
    chip_ = plainLabel(QString(), this, 13, QFont::Medium, colors.onSecondaryContainer);
    chip_->setObjectName(QStringLiteral("auditCountChip"));
    chip_->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; padding: 5px 12px; }")
                             .arg(cssColor(colors.secondaryContainer)));
    filters->addWidget(chip_, 0, Qt::AlignBottom);
    layout->addLayout(filters);

    // The order of the pages is fixed: 0 loading, 1 message, 2 list. show() and stateName() use
    // these numbers, and the message page serves both the error and the empty result.
    stack_ = new QStackedWidget(this);
    auto* loading = new QWidget(stack_);
    auto* ll = new QVBoxLayout(loading);
    auto* bar = new QProgressBar(loading);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    ll->addStretch(1);
    ll->addWidget(bar, 0, Qt::AlignHCenter);
    ll->addStretch(1);
    stack_->addWidget(loading);
    message_ = plainLabel(QString(), stack_, 14, QFont::Normal, colors.onSurfaceVariant);
    message_->setObjectName(QStringLiteral("auditMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_->addWidget(message_);
    list_ = new QListView(stack_);
    list_->setObjectName(QStringLiteral("auditList"));
    list_->setFrameShape(QFrame::NoFrame);
    // The view may measure one row and use the result for the whole list, which holds because the
    // delegate's size hint is constant.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    model_ = new AuditEntryModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new AuditEntryDelegate(model_, list_));
    stack_->addWidget(list_);
    layout->addWidget(stack_, 1);

    // Connected only after the combo boxes got their first items: adding the first item changes
    // the current index and would already start a query.
    connect(search_, &QLineEdit::textChanged, this, [this] { requery(); });
    connect(user_, &QComboBox::currentIndexChanged, this, [this] { requery(); });
    connect(action_, &QComboBox::currentIndexChanged, this, [this] { requery(); });
    connect(&state_.dataRefreshTick(), &DataRefreshTickNotifier::changed, this, [this] { requery(); });
    connect(&state_.usersList(), &AsyncResourceBase::changed, this, [this] { fillUsers(); });
    connect(csv_, &QPushButton::clicked, this, [this] { startDetached(exportCsv()); });
    connect(pdf_, &QPushButton::clicked, this, [this] { startDetached(printPdf()); });
    fillUsers();
    requery();
}

// Refers to the model's own vector, so its contents change when the next answer lands. Copy it to
// keep it across a wait.
const std::vector<db::AuditLog>& AuditLogTab::entries() const {
    return model_->rows;
}

QString AuditLogTab::countText() const {
    return chip_->text();
}

QString AuditLogTab::stateName() const {
    const int i = stack_->currentIndex();
    if (i == 0) return QStringLiteral("loading");
    if (i == 2) return QStringLiteral("list");
    return error_ ? QStringLiteral("error") : QStringLiteral("empty");
}

// Rebuilds the user filter and keeps the chosen user by username, not by position. Until the users
// are loaded, the single "all users" entry stays.
void AuditLogTab::fillUsers() {
    if (!state_.usersList().hasValue()) return;
    const QVariant selected = user_->currentData();
    // Clearing and refilling would fire currentIndexChanged several times, each starting a query
    // with a half-built filter.
    QSignalBlocker block(user_);
    user_->clear();
    user_->addItem(QStringLiteral("Minden felhasználó"), QVariant());
    for (const db::User& u : *state_.usersList().value())
        user_->addItem(u.fullName + QStringLiteral(" (") + u.username + QStringLiteral(")"), u.username);
    // findData() gives -1 for a user no longer listed, and max() turns that into entry 0, "all
    // users". The filter has then changed while signals were blocked, so the query has to be
    // started by hand.
    const int index = selected.isValid() ? user_->findData(selected) : 0;
    user_->setCurrentIndex(std::max(index, 0));
    if (selected.isValid() && index < 0) requery(); // the chosen user is gone
}

// show() runs before the query starts, so an empty tab switches to the loading page at once while
// rows already shown stay visible.
void AuditLogTab::requery() {
    const quint64 generation = ++generation_;
    loading_ = true;
    show();
    startDetached(query(generation));
}

// Reads the filters before the first wait, so later edits cannot mix into this request; they start
// a request of their own.
QCoro::Task<void> AuditLogTab::query(quint64 generation) {
    QPointer<AuditLogTab> self(this);
    const auto auth = state_.authRepository();
    const QString search = search_->text();
    const QVariant user = user_->currentData();
    const QVariant action = action_->currentData();
    std::optional<QString> username = user.isValid() ? std::optional<QString>(user.toString()) : std::nullopt;
    std::optional<QString> code = action.isValid() ? std::optional<QString>(action.toString()) : std::nullopt;
    std::vector<db::AuditLog> rows;
    std::optional<QString> failure;
    try {
        rows = co_await auth->listAuditLogs(search, code, username);
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    // Typing "ab" may start queries 5 and 6. If 5 answers last, 5 != 6 drops it; if it answers
    // first, loading_ stays set until 6 lands.
    if (!self || generation != self->generation_) co_return; // a newer query was asked for
    self->loading_ = false;
    // A success stores nullopt and so clears an earlier error. A failure also empties the list, so
    // old rows never stand beside a new error.
    self->error_ = failure;
    self->model_->reset(failure ? std::vector<db::AuditLog>() : std::move(rows));
    self->show();
}

// Hides QWidget::show(): inside this class a plain show() updates the chip, buttons and page and
// does not make the widget visible.
void AuditLogTab::show() {
    const std::size_t n = model_->rows.size();
    chip_->setText(QStringLiteral("%1 bejegyzés").arg(n));
    csv_->setEnabled(!error_ && n > 0 && !(loading_ && n == 0));
    pdf_->setEnabled(csv_->isEnabled());
    // The loading page appears only when there is nothing else to show, so a repeated query does
    // not make the list flicker.
    if (loading_ && n == 0 && !error_) {
        stack_->setCurrentIndex(0);
    } else if (error_) {
        message_->setText(QStringLiteral("Hiba: ") + *error_);
        stack_->setCurrentIndex(1);
    } else if (n == 0) {
        message_->setText(QStringLiteral("Nincs megjeleníthető naplóbejegyzés."));
        stack_->setCurrentIndex(1);
    } else {
        stack_->setCurrentIndex(2);
    }
}

QCoro::Task<void> AuditLogTab::exportCsv() {
    QPointer<AuditLogTab> self(this);
    // Built before the chooser opens, so the file holds the entries shown at the click even if a
    // refresh replaces them meanwhile.
    const QByteArray bytes = auditLogCsv(model_->rows);
    const QString name = QStringLiteral("nidora_audit_naplo_%1.csv")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm")));
    const std::optional<QString> path =
        co_await SaveFileChooser::choose(this, QStringLiteral("Audit napló mentése CSV fájlba"), name);
    if (!path) co_return;
    QSaveFile file(*path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). Leaving
    // earlier keeps an existing file as it was, and the checks run in this order because || stops
    // at the first failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) co_return;
    if (self)
        Snackbar::show(this, QStringLiteral("Audit napló mentve: ") + QDir::toNativeSeparators(*path),
                       SnackbarKind::Success);
}

QCoro::Task<void> AuditLogTab::printPdf() {
    DocumentServices& services = state_.documentServices();
    // Rows and settings are copied into the build operation, so it does not depend on the model or
    // the settings resource when it runs. Settings not loaded yet become an empty map.
    const std::vector<db::AuditLog> rows = model_->rows;
    const auto& stored = state_.appSettings().value();
    const SettingsMap settings = stored ? *stored : SettingsMap();
    DocumentServices::BuildOperation build = [&services, rows, settings] {
        return services.buildAuditLogPdf(rows, settings);
    };
    co_await services.showPdfPreview(std::move(build), this, QStringLiteral("nidora_audit_naplo.pdf"),
                                     QStringLiteral("Audit napló (Eseménynapló)"));
}

} // namespace nidora
