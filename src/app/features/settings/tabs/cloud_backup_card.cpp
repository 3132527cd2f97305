/*
 * Lets the user set up encrypted cloud backups, upload one at once, list the stored ones and
 * restore one. The fields are filled a single time by fillOnce(); after that, refresh() carries
 * the card's state (busy, error, key visibility, loaded list) over to the widgets, so code changes
 * the state first and then calls refresh(), directly or through setBusy() and setError(). An
 * upload saves the settings first and reloads the list afterwards. A restore ends by closing the
 * program once the database was replaced or closed. The coroutines can outlive the card and check
 * a QPointer after waiting.
 */
#include "features/settings/tabs/cloud_backup_card.h"

#include "core/auth/audit_action.h"
#include "core/backup/backup_crypto.h"
#include "core/backup/cloud_backup_service.h"
#include "core/database/app_database.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/eliding_label.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "core/window/window_close_guard.h"
#include "dialog_await.h"
#include "features/settings/settings_form_dialog.h"
#include "features/settings/settings_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace nidora {

namespace {

// Kilobytes of 1024 bytes with one decimal and a point in any locale: 1536 gives "1.5". The
// callers add the unit.
QString kb(qint64 bytes) {
    return QString::number(double(bytes) / 1024.0, 'f', 1);
}

QString yesNo(bool v) {
    return v ? QStringLiteral("igen") : QStringLiteral("nem");
}

// The listed backups' rows, all of one height, stacked with a line between two. Placed by hand:
// a row added at the end moves no other, so a long list builds in steps that each cost only their
// own rows, where a box layout placed every row again at every step.
class BackupRowStack : public QWidget {
public:
    BackupRowStack(QColor line, QWidget* parent) : QWidget(parent), line_(line) {}

    // The first row's size hint sets the height for the whole stack. With a height of 50 the rows
    // start at 0, 51, 102, the odd pixel being the line between them. The row must already be a
    // child of the stack.
    void addRow(QWidget* row) {
        if (rowHeight_ == 0) rowHeight_ = row->sizeHint().height();
        row->setGeometry(0, int(rows_.size()) * (rowHeight_ + 1), width(), rowHeight_);
        rows_.push_back(row);
        // A child added to a parent that is already visible stays hidden until it is shown;
        // updateGeometry() then tells the outer layout that the size hint has grown.
        row->show();
        updateGeometry();
    }
    const std::vector<QWidget*>& rows() const { return rows_; }

    // Hides the stack at once and deletes it a few rows per turn, as it was built.
    void retire(std::size_t rowsPerTurn) {
        hide();
        if (rows_.empty()) {
            deleteLater();
            return;
        }
        const std::size_t keep = rows_.size() > rowsPerTurn ? rows_.size() - rowsPerTurn : 0;
        for (std::size_t i = keep; i < rows_.size(); ++i) delete rows_[i];
        rows_.resize(keep);
        // The stack is the timer's context, so if its parent destroys it in between, the pending
        // turn is dropped.
        QTimer::singleShot(0, this, [this, rowsPerTurn] { retire(rowsPerTurn); });
    }

    // One line fewer than rows: three rows of 50 need 3 * 51 - 1 = 152 pixels. The width of 0
    // leaves the width to the layout.
    QSize sizeHint() const override { return {0, int(rows_.size()) * (rowHeight_ + 1) - (rows_.empty() ? 0 : 1)}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Each added row changes the height only. Placing all rows again then would bring back the
        // cost this class avoids.
        if (event->size().width() == event->oldSize().width()) return;
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rows_[i]->setGeometry(0, int(i) * (rowHeight_ + 1), width(), rowHeight_);
    }
    void paintEvent(QPaintEvent* event) override {
        if (rowHeight_ == 0) return;
        QPainter painter(this);
        const int first = std::max(1, event->rect().top() / (rowHeight_ + 1));
        const int last = std::min(int(rows_.size()) - 1, event->rect().bottom() / (rowHeight_ + 1) + 1);
        for (int i = first; i <= last; ++i) painter.fillRect(0, i * (rowHeight_ + 1) - 1, width(), 1, line_);
    }

private:
    QColor line_;
    int rowHeight_ = 0;
    std::vector<QWidget*> rows_;
};

} // namespace

// An empty string means that no upload has been recorded yet.
QString CloudBackupCard::formatTimestamp(const QString& iso) {
    if (iso.isEmpty()) return QStringLiteral("Még nem készült felhős mentés");
    return settingsui::localTime(iso, false);
}

// A missing or unreadable time becomes a dash, so a backup without a usable date can still be
// listed and restored.
QString CloudBackupCard::formatDateTime(const std::optional<QDateTime>& t) {
    if (!t || !t->isValid()) return QStringLiteral("–");
    return t->toLocalTime().toString(QStringLiteral("yyyy. MM. dd. HH:mm"));
}

CloudBackupCard::CloudBackupCard(AppState& state, QWidget* parent)
    : Card(QStringLiteral("Titkosított felhős biztonsági mentés (Supabase Storage – opcionális)"), parent),
      state_(state) {
    setObjectName(QStringLiteral("cloudBackupCard"));
    const ColorScheme& colors = AppTheme::light().colors();
    QVBoxLayout* cl = contentLayout();
    cl->addWidget(settingsui::mutedText(
        QStringLiteral(
            "A mentés feltöltés előtt helyben tömörítődik (gzip) és AES-256-GCM titkosítást kap a lenti "
            "kulccsal – a szerveren kizárólag olvashatatlan, titkosított fájl tárolódik (GDPR-kompatibilis)."),
        this));
    // The backend is set up only in a file beside the database: the card says which and how.
    const QString configFile = state_.database() ? QDir(QFileInfo(state_.database()->path()).absolutePath())
                                                       .filePath(QLatin1String(CloudBackupConfig::kFileName))
                                                 : QString::fromLatin1(CloudBackupConfig::kFileName);
    QLabel* hint = settingsui::mutedText(
        QStringLiteral("A felhős szolgáltatás elérése ebben a fájlban állítható be: %1 – tagjai: %2.")
            .arg(QDir::toNativeSeparators(configFile), CloudBackupService::configurationMembers()),
        this);
    hint->setObjectName(QStringLiteral("cloudConfigHint"));
    hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cl->addWidget(hint);

    enabled_ = new QCheckBox(QStringLiteral("Titkosított felhős mentés engedélyezése"), this);
    enabled_->setObjectName(QStringLiteral("cloudEnabledSwitch"));
    cl->addWidget(enabled_);
    lastLine_ = settingsui::mutedText(QString(), this);
    lastLine_->setObjectName(QStringLiteral("cloudLastUpload"));
    lastLine_->setContentsMargins(26, 0, 0, 0);
    cl->addWidget(lastLine_);
    autoStatus_ = plainLabel(QString(), this, 13, QFont::Medium, colors.warningState.content);
    autoStatus_->setObjectName(QStringLiteral("cloudAutoStatus"));
    autoStatus_->setWordWrap(true);
    autoStatus_->setContentsMargins(26, 0, 0, 0);
    cl->addWidget(autoStatus_);

    // Holds what matters only while cloud backup is on; refresh() shows either this part or
    // saveOff_.
    onPart_ = new QWidget(this);
    auto* on = new QVBoxLayout(onPart_);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(10);
    autoDaily_ = new QCheckBox(
        QStringLiteral("Automatikus napi mentés a háttérben (bejelentkezéskor, ha >20 órája nem volt mentés)"),
        onPart_);
    autoDaily_->setObjectName(QStringLiteral("cloudAutoDaily"));
    // This value and the retention of 14 below stand only until fillOnce() has read the stored
    // settings.
    autoDaily_->setChecked(true);
    on->addWidget(autoDaily_);

    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    key_ = settingsui::lineEdit(QStringLiteral("cloudKeyField"), onPart_);
    settingsui::maskWithBullets(key_, true);
    reveal_ = new IconButton(QStringLiteral("visibility"), QStringLiteral("Megjelenítés"), onPart_);
    reveal_->setObjectName(QStringLiteral("cloudKeyReveal"));
    copy_ = new IconButton(QStringLiteral("content_copy"), QStringLiteral("Kulcs másolása vágólapra"), onPart_);
    copy_->setObjectName(QStringLiteral("cloudKeyCopy"));
    auto* keyBox = new QWidget(onPart_);
    auto* keyBoxLayout = new QHBoxLayout(keyBox);
    keyBoxLayout->setContentsMargins(0, 0, 0, 0);
    keyBoxLayout->addWidget(key_, 1);
    keyBoxLayout->addWidget(reveal_);
    keyBoxLayout->addWidget(copy_);
    keyRow->addWidget(
        settingsui::labeledField(QStringLiteral("Titkosítási / helyreállítási kulcs (őrizd meg biztonságos helyen!)"),
                                 keyBox, onPart_),
        1);
    retention_ = settingsui::lineEdit(QStringLiteral("cloudRetentionField"), onPart_);
    retention_->setText(QStringLiteral("14"));
    retention_->setFixedWidth(110);
    keyRow->addWidget(settingsui::labeledField(QStringLiteral("Megőrzött db"), retention_, onPart_), 0,
                      Qt::AlignBottom);
    generate_ =
        new Button(QStringLiteral("key"), QStringLiteral("Kulcs generálása"), Button::Variant::Outlined, onPart_);
    generate_->setObjectName(QStringLiteral("cloudGenerateKey"));
    keyRow->addWidget(generate_, 0, Qt::AlignBottom);
    on->addLayout(keyRow);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    save_ = new Button(QStringLiteral("save"), QStringLiteral("Beállítások mentése"), Button::Variant::Tonal, onPart_);
    save_->setObjectName(QStringLiteral("cloudSaveButton"));
    upload_ = new Button(QStringLiteral("cloud_upload"), QStringLiteral("Felhős mentés feltöltése most"),
                         Button::Variant::Filled, onPart_);
    upload_->setObjectName(QStringLiteral("cloudUploadButton"));
    list_ = new Button(QStringLiteral("cloud_download"), QStringLiteral("Felhős mentések listázása"),
                       Button::Variant::Outlined, onPart_);
    list_->setObjectName(QStringLiteral("cloudListButton"));
    actions->addWidget(save_);
    actions->addWidget(upload_);
    actions->addWidget(list_);
    actions->addStretch(1);
    on->addLayout(actions);
    cl->addWidget(onPart_);

    // Placed outside onPart_ on purpose: switching the backup off hides the other save button, and
    // without this one the off state could not be stored.
    saveOff_ =
        new Button(QStringLiteral("save"), QStringLiteral("Kikapcsolt állapot mentése"), Button::Variant::Tonal, this);
    saveOff_->setObjectName(QStringLiteral("cloudSaveOffButton"));
    cl->addWidget(saveOff_, 0, Qt::AlignLeft);

    errorBox_ = plainLabel(QString(), this, 13, QFont::Normal, colors.onErrorContainer);
    errorBox_->setObjectName(QStringLiteral("cloudErrorBox"));
    errorBox_->setWordWrap(true);
    errorBox_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Its width never comes from the text: a long word of a server's message is cut at the edge
    // rather than widening the page.
    QSizePolicy errorPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A newly made QSizePolicy has this flag off, but wrapped text needs a height that follows the
    // width.
    errorPolicy.setHeightForWidth(true);
    errorBox_->setSizePolicy(errorPolicy);
    errorBox_->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px; "
                                            "padding: 10px; }")
                                 .arg(cssColor(colors.errorContainer), cssColor(withOpacity(colors.error, 0.4))));
    cl->addWidget(errorBox_);

    listPart_ = new QWidget(this);
    auto* lp = new QVBoxLayout(listPart_);
    lp->setContentsMargins(0, 0, 0, 0);
    lp->setSpacing(6);
    lp->addWidget(settingsui::divider(listPart_));
    listTitle_ = plainLabel(QString(), listPart_, 14, QFont::Bold, colors.onSurface);
    listTitle_->setObjectName(QStringLiteral("cloudListTitle"));
    lp->addWidget(listTitle_);
    listCut_ = plainLabel(QString(), listPart_, 13, QFont::Medium, colors.warningState.content);
    listCut_->setObjectName(QStringLiteral("cloudListCut"));
    listCut_->setWordWrap(true);
    lp->addWidget(listCut_);
    cl->addWidget(listPart_);

    connect(enabled_, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(reveal_, &QToolButton::clicked, this, [this] {
        keyHidden_ = !keyHidden_;
        refresh();
    });
    connect(copy_, &QToolButton::clicked, this, [this] {
        // Trimmed like the key that is saved and used for uploads, so the copy matches it. An
        // empty field leaves the clipboard alone.
        const QString key = key_->text().trimmed();
        if (key.isEmpty()) return;
        QGuiApplication::clipboard()->setText(key);
        Snackbar::show(this, QStringLiteral("Helyreállítási kulcs másolva."), SnackbarKind::Success);
    });
    connect(generate_, &QPushButton::clicked, this, [this] {
        // Changes the field only; the key is stored by the next save or upload. It is unmasked so
        // the user can write it down.
        key_->setText(BackupCrypto::generateRecoveryKey());
        keyHidden_ = false;
        refresh();
    });
    connect(save_, &QPushButton::clicked, this, [this] { startDetached(saveCloudSettings()); });
    connect(saveOff_, &QPushButton::clicked, this, [this] { startDetached(saveCloudSettings()); });
    connect(upload_, &QPushButton::clicked, this, [this] { startDetached(uploadNow()); });
    connect(list_, &QPushButton::clicked, this, [this] { startDetached(loadBackupsList()); });
    connect(&state_.appSettings(), &AsyncResourceBase::changed, this, [this] {
        // The upload time is no form field: it follows every read, also after the automatic backup.
        if (filled_ && state_.appSettings().hasValue()) {
            lastAt_ = state_.appSettings().value()->value(QStringLiteral("cloud_backup_last_at"));
            refresh();
        }
        // Fills the form if the settings arrived only now. Once filled, fillOnce() returns at
        // once, so later reads do not overwrite edits in progress.
        startDetached(fillOnce());
    });
    connect(&state_, &AppState::cloudBackupNoticeChanged, this, [this] { refresh(); });
    startDetached(fillOnce());
    refresh();
}

// Runs its body once, when the settings are there. filling_ keeps a second change signal from
// starting it again while the key is loading, and filled_ blocks it for good afterwards.
QCoro::Task<void> CloudBackupCard::fillOnce() {
    if (filled_ || filling_ || !state_.appSettings().hasValue()) co_return;
    filling_ = true;
    QPointer<CloudBackupCard> self(this);
    const SettingsMap settings = *state_.appSettings().value();
    const std::shared_ptr<CloudBackupService> service = state_.cloudBackupService();
    QString key;
    try {
        if (service) key = co_await service->loadRecoveryKey(settings);
    } catch (...) {}
    if (!self) co_return;
    filling_ = false;
    filled_ = true;
    // The two defaults differ: cloud backup is on only for a stored "true", while the daily backup
    // is off only for a stored "false". With nothing stored the card shows the first off and the
    // second on.
    enabled_->setChecked(settings.value(QStringLiteral("cloud_backup_enabled")) == QLatin1String("true"));
    autoDaily_->setChecked(settings.value(QStringLiteral("cloud_backup_auto_daily")) != QLatin1String("false"));
    key_->setText(key);
    retention_->setText(settings.value(QStringLiteral("cloud_backup_retention"), QStringLiteral("14")));
    lastAt_ = settings.value(QStringLiteral("cloud_backup_last_at"));
    refresh();
}

// Derives what is visible and enabled from the state and never writes to the form's inputs, so it
// can run at any time without losing what was typed.
void CloudBackupCard::refresh() {
    const bool on = enabled_->isChecked();
    lastLine_->setText(QStringLiteral("Utolsó felhős mentés: ") + formatTimestamp(lastAt_));
    autoStatus_->setText(state_.cloudBackupNotice());
    autoStatus_->setVisible(!state_.cloudBackupNotice().isEmpty());
    onPart_->setVisible(on);
    saveOff_->setVisible(!on);
    settingsui::maskWithBullets(key_, keyHidden_);
    reveal_->setIconName(keyHidden_ ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
    reveal_->setToolTip(keyHidden_ ? QStringLiteral("Megjelenítés") : QStringLiteral("Elrejtés"));
    for (Button* b : {save_, upload_, list_, saveOff_}) b->setEnabled(!busy_);
    upload_->setIconName(busy_ ? QStringLiteral("hourglass_top") : QStringLiteral("cloud_upload"));
    errorBox_->setText(error_);
    errorBox_->setVisible(!error_.isEmpty());
    // No value means the list was never loaded and stays hidden; an empty list is a loaded answer
    // and shows its own text.
    listPart_->setVisible(items_.has_value());
    // Finds the buttons by the object name given in addRows(), so the two names must stay equal.
    for (QPushButton* b : listPart_->findChildren<QPushButton*>(QStringLiteral("cloudRestoreButton")))
        b->setEnabled(!busy_);
}

// Also brings a changed error_ to the screen, so callers set or clear error_ first and need no
// refresh of their own.
void CloudBackupCard::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

void CloudBackupCard::setError(const QString& text) {
    error_ = text;
    refresh();
}

// Turns any input into a count from 1 to 60: "0" gives 1 and "100" gives 60. Empty text, letters
// or a number too big for an int fail to parse and give the default.
int CloudBackupCard::heldRetention() const {
    bool ok = false;
    int value = retention_->text().trimmed().toInt(&ok);
    if (!ok) value = CloudBackupService::kDefaultRetention;
    return std::clamp(value, 1, 60);
}

// The rows sit in one widget that is replaced whole: taking hundreds of rows out of a layout one by
// one, each hide relaying the page, was what made a second long list take minutes. They are added a
// few per turn of the event loop, so the window keeps answering while a long list builds.
void CloudBackupCard::rebuildList() {
    // Makes a pending addRows() step of the previous list stop; without it, old steps would add
    // rows to the new stack.
    ++listGeneration_;
    // listRows_ is either a row stack or the label of an empty list. BackupRowStack has no
    // Q_OBJECT, so qobject_cast could not tell them apart.
    if (auto* stack = dynamic_cast<BackupRowStack*>(listRows_)) {
        listPart_->layout()->removeWidget(stack);
        stack->retire(kRowsPerTurn);
    } else if (listRows_) {
        listRows_->hide();
        listRows_->deleteLater();
    }
    listRows_ = nullptr;
    if (!items_) return;
    listTitle_->setText(QStringLiteral("Elérhető titkosított felhős mentések (%1 db):").arg(items_->size()));
    // With 500 items kept and 20 omitted, the text says that the server sent 520 and that the
    // first 500 are shown.
    listCut_->setText(omitted_ == 0 ? QString()
                                    : QStringLiteral("A szerver %1 mentést küldött; ebből az első %2 látható.")
                                          .arg(items_->size() + omitted_)
                                          .arg(items_->size()));
    listCut_->setVisible(omitted_ > 0);

    if (items_->empty()) {
        auto* none =
            settingsui::mutedText(QStringLiteral("Ehhez a telepítéshez még nincs tárolt felhős mentés."), listPart_);
        none->setObjectName(QStringLiteral("cloudListEmpty"));
        listRows_ = none;
    } else {
        listRows_ = new BackupRowStack(AppTheme::light().colors().outlineVariant, listPart_);
        listRows_->setObjectName(QStringLiteral("cloudBackupRows"));
    }
    listPart_->layout()->addWidget(listRows_);
    // Does nothing for an empty list, because the label is no row stack.
    addRows(0);
}

// Builds one batch and schedules the next: 25 items at 10 per turn run as 0 to 10, 10 to 20 and 20
// to 25, the last without a new timer.
void CloudBackupCard::addRows(std::size_t from) {
    auto* stack = dynamic_cast<BackupRowStack*>(listRows_);
    if (!items_ || !stack) return;
    const ColorScheme& colors = AppTheme::light().colors();
    const std::size_t end = std::min(items_->size(), from + kRowsPerTurn);
    for (std::size_t i = from; i < end; ++i) {
        const CloudBackupItem& item = (*items_)[i];
        auto* row = new QWidget(stack);
        row->setObjectName(QStringLiteral("cloudBackupRow"));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(4, 8, 4, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // One line, elided: a long name must not push the button off the row.
        auto* title = new ElidingLabel(row);
        title->setObjectName(QStringLiteral("cloudBackupName"));
        stylePlainLabel(title, 14, QFont::Medium, colors.onSurface);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        title->setFullText(item.name);
        texts->addWidget(title);
        texts->addWidget(plainLabel(formatDateTime(item.createdAt) + QStringLiteral("  •  ") + item.sizeLabel(), row,
                                    13, QFont::Normal, colors.onSurfaceVariant));
        rl->addLayout(texts, 1);
        auto* restore =
            new Button(QStringLiteral("restore"), QStringLiteral("Visszaállítás"), Button::Variant::Outlined, row);
        restore->setObjectName(QStringLiteral("cloudRestoreButton"));
        // Later batches may be built while an upload or restore is running; refresh() reached only
        // the buttons that existed at that time.
        restore->setEnabled(!busy_);
        // The item is captured by value, because items_ may be replaced while the button still
        // exists.
        connect(restore, &QPushButton::clicked, this, [this, item] { startDetached(restoreBackup(item)); });
        rl->addWidget(restore);
        stack->addRow(row);
    }
    if (end < items_->size())
        QTimer::singleShot(0, this, [this, end, generation = listGeneration_] {
            // A new list may have replaced items_ since this step was scheduled, so "end" would
            // point into the wrong list.
            if (generation == listGeneration_) addRows(end);
        });
}

// Reads the whole form and fetches the services before the first wait, so the saved values belong
// together and saving can finish after the card is gone. An exception ends it before the remaining
// steps and reaches the caller, which is how uploadNow() stops on a failed save.
QCoro::Task<void> CloudBackupCard::saveCloudSettings() {
    QPointer<CloudBackupCard> self(this);
    AppState& state = state_; // outlives the card
    const auto repo = state_.nidoraRepository();
    const auto auth = state_.authRepository();
    const auto service = state_.cloudBackupService();
    const auto user = state_.currentUser();
    const int retention = heldRetention();
    const bool enabled = enabled_->isChecked();
    const bool autoDaily = autoDaily_->isChecked();
    const QString key = key_->text().trimmed();
    co_await repo->saveSetting(QStringLiteral("cloud_backup_enabled"),
                               enabled ? QStringLiteral("true") : QStringLiteral("false"));
    co_await repo->saveSetting(QStringLiteral("cloud_backup_auto_daily"),
                               autoDaily ? QStringLiteral("true") : QStringLiteral("false"));
    // The key goes through the service instead of saveSetting(), and the audit entry below leaves
    // it out.
    co_await service->saveRecoveryKey(key);
    co_await repo->saveSetting(QStringLiteral("cloud_backup_retention"), QString::number(retention));
    co_await auth->logAudit(QString(AuditAction::SettingsUpdate), QStringLiteral("cloud_backup"),
                            QStringLiteral("Felhős mentés beállítások"),
                            QStringLiteral("Engedélyezve: %1, automatikus napi: %2, megőrzés: %3 db")
                                .arg(yesNo(enabled), yesNo(autoDaily))
                                .arg(retention),
                            user);
    // Bumped after the audit entry is written, so listeners such as the audit log tab already find
    // it when they query again.
    state.dataRefreshTick().bump();
    if (self) Snackbar::show(this, QStringLiteral("Felhős mentés beállításai mentve."), SnackbarKind::Success);
}

// Checks the key's length before anything is saved or sent. On success the card stays busy up to
// the last line, and loadBackupsList() releases it; on failure the catch block does.
QCoro::Task<void> CloudBackupCard::uploadNow() {
    const QString key = key_->text().trimmed();
    if (key.size() < BackupCrypto::kMinPassphraseLength) {
        setError(QStringLiteral(
            "Előbb adj meg (vagy generálj) legalább 6 karakteres titkosítási / helyreállítási kulcsot!"));
        co_return;
    }
    QPointer<CloudBackupCard> self(this);
    AppState& state = state_;
    const auto auth = state_.authRepository();
    const auto service = state_.cloudBackupService();
    const auto user = state_.currentUser();
    const int retention = heldRetention();
    error_.clear();
    setBusy(true);
    try {
        // Saved first, so the key that encrypts this upload is also the one stored for later, and
        // a failed save prevents the upload.
        co_await saveCloudSettings();
        const CloudBackupUploadResult result = co_await service->uploadBackupNow(retention, key);
        const QString size = kb(result.sizeBytes);
        co_await auth->logAudit(QString(AuditAction::Backup), QStringLiteral("cloud_backup"), result.fileName,
                                QStringLiteral("Titkosított felhős mentés feltöltve (") + size + QStringLiteral(" KB)"),
                                user);
        // Only this line needs the card. The notice and the refresh tick belong to the application
        // state and are handled even when the card is gone.
        if (self) lastAt_ = result.uploadedAt.toString(Qt::ISODateWithMs);
        state.setCloudBackupNotice({}); // set up by now
        state.dataRefreshTick().bump();
        if (!self) co_return;
        Snackbar::show(this,
                       QStringLiteral("Sikeres titkosított felhős mentés: ") + result.fileName + QStringLiteral(" (") +
                           size + QStringLiteral(" KB)"),
                       SnackbarKind::Success);
    } catch (...) {
        if (self) {
            error_ = errorMessage(std::current_exception());
            setBusy(false);
        }
        co_return;
    }
    // Outside the try block: the upload has succeeded by now, and a failure to list is reported by
    // loadBackupsList() itself.
    if (self) co_await loadBackupsList();
}

QCoro::Task<void> CloudBackupCard::loadBackupsList() {
    QPointer<CloudBackupCard> self(this);
    const auto service = state_.cloudBackupService();
    error_.clear();
    setBusy(true);
    try {
        CloudBackupList list = co_await service->listCloudBackups();
        if (!self) co_return;
        items_ = std::move(list.items);
        omitted_ = list.omitted;
        // Runs while busy_ is still set, so the first batch of restore buttons starts disabled;
        // the setBusy(false) that follows enables them and makes the list visible.
        rebuildList();
        setBusy(false);
    } catch (...) {
        if (!self) co_return;
        // items_ is left untouched, so a list loaded earlier stays on screen below the error.
        error_ = errorMessage(std::current_exception());
        setBusy(false);
    }
}

// Takes the item by value, since the list may be reloaded while the dialog is open. Cancelling
// changes nothing; after a confirmed restore the function either reports an error on the card or
// closes the program.
QCoro::Task<void> CloudBackupCard::restoreBackup(CloudBackupItem item) {
    QPointer<CloudBackupCard> self(this);
    auto* ask = new SettingsFormDialog(this, QStringLiteral("cloudRestoreDialog"),
                                       QStringLiteral("Felhős mentés visszaállítása"), false);
    QLabel* question = ask->addText(QString());
    // The name as the server gave it may be long and unbroken: elided, so the dialog keeps its width.
    const QString name = question->fontMetrics().elidedText(item.name, Qt::ElideMiddle, 420);
    question->setText(QStringLiteral("Biztosan visszaállítod a(z) \"") + name + QStringLiteral("\" (") +
                      formatDateTime(item.createdAt) + QStringLiteral(", ") + item.sizeLabel() +
                      QStringLiteral(") mentést?\n\nA jelenlegi adatbázisról előtte automatikus helyi biztonsági "
                                     "másolat készül, majd a program bezárul az újraindításhoz."));
    QLineEdit* field = settingsui::lineEdit(QStringLiteral("restoreKeyField"), ask);
    field->setText(key_->text().trimmed());
    settingsui::maskWithBullets(field, true);
    ask->body()->addWidget(
        settingsui::labeledField(QStringLiteral("Titkosítási / helyreállítási kulcs *"), field, ask));
    ask->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text, QDialog::Rejected);
    ask->addButton(QStringLiteral("startRestoreButton"), QStringLiteral("Visszaállítás indítása"),
                   Button::Variant::Filled, QDialog::Accepted);
    QString typed;
    // Copies the key at the moment of acceptance into a local of this coroutine, which lives on
    // while it waits, so nothing after the wait has to touch the dialog's widgets.
    connect(ask, &QDialog::accepted, ask, [&typed, field] { typed = field->text().trimmed(); });
    ask->fit(520);
    const int answer = co_await awaitDialog(ask);
    if (answer != QDialog::Accepted || !self) co_return;

    const auto service = state_.cloudBackupService();
    error_.clear();
    setBusy(true);
    QString safetyCopy;
    // Kept in a variable because C++ forbids co_await inside a catch handler; the dialog has to
    // wait until after it.
    std::optional<QString> afterClose; // the database is closed: only a restart can go on
    try {
        safetyCopy = co_await service->downloadAndRestoreBackup(item, typed);
    } catch (const DatabaseSnapshot::RestoreAfterCloseError& e) {
        afterClose = e.message();
    } catch (...) {
        if (self) {
            error_ = QStringLiteral("Visszaállítási hiba: ") + errorMessage(std::current_exception());
            setBusy(false);
        }
        co_return;
    }
    if (afterClose) {
        if (self) {
            auto* failed = new SettingsFormDialog(this, QStringLiteral("restoreFailedDialog"),
                                                  QStringLiteral("Visszaállítási hiba"), false);
            failed->addText(QStringLiteral("Visszaállítási hiba: ") + *afterClose +
                            QStringLiteral("\n\nA korábbi adatbázis érintetlen maradt.\n\nA program most bezárul – "
                                           "indítsd el újra."));
            failed->addButton(QStringLiteral("closeProgramButton"), QStringLiteral("Program bezárása"),
                              Button::Variant::Filled, QDialog::Accepted);
            failed->fit(520);
            co_await awaitDialog(failed);
        }
        // Reached whether or not the card still exists and however the dialog was closed. busy_
        // was never released, so the card's buttons stay disabled until then.
        WindowCloseGuard::forceClose();
        co_return;
    }
    if (self) {
        auto* done = new SettingsFormDialog(this, QStringLiteral("restoreDoneDialog"),
                                            QStringLiteral("Visszaállítás sikeres!"), false);
        done->addText(
            QStringLiteral("A felhős mentés sikeresen visszafejtve és visszaállítva.\n\nA korábbi adatbázis "
                           "biztonsági másolata:\n") +
            QDir::toNativeSeparators(safetyCopy) +
            QStringLiteral("\n\nA program most bezárul – indítsd el újra a visszaállított adatok betöltéséhez."));
        done->addButton(QStringLiteral("closeProgramButton"), QStringLiteral("Program bezárása"),
                        Button::Variant::Filled, QDialog::Accepted);
        done->fit(520);
        co_await awaitDialog(done);
    }
    // The running program must not go on with the replaced database, so it closes here even if the
    // card, and with it the dialog, is gone.
    WindowCloseGuard::forceClose();
}

} // namespace nidora
