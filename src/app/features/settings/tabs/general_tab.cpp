/*
 * Builds the settings tab for the institution's data and the database backups, and keeps it in
 * step with the stored settings and the network mode. The constructor wires the signals, then runs
 * refill and refreshMode once, as signals report only later changes. refill brings stored values
 * into the fields and saveSettings takes edits back out; both rest on the shown value kept for
 * each field. The two coroutines copy what they need before their first co_await and check a
 * QPointer afterwards, since the tab may be destroyed while they wait.
 */
#include "features/settings/tabs/general_tab.h"

#include "core/auth/audit_action.h"
#include "core/backup/database_snapshot.h"
#include "core/database/app_database.h"
#include "core/providers/app_state.h"
#include "core/templates/document_template_registry.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/save_file_chooser.h"
#include "core/widgets/snackbar.h"
#include "features/settings/settings_widgets.h"
#include "features/settings/tabs/cloud_backup_card.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nidora {

// Lays one scrolling column: institution card, workstation notice, local database card, stretch.
// The notice and the local card are both built here and refreshMode picks the visible one; the
// cloud card is built only when refreshMode finds a mode other than Client.
GeneralTab::GeneralTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("generalTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 8, 8, 16);
    column_->setSpacing(16);

    // Institution data.
    auto* institution = new Card(QStringLiteral("Intézményi adatok (nyomtatványok fejlécéhez)"), content);
    institution->setObjectName(QStringLiteral("institutionCard"));
    name_ = settingsui::lineEdit(QStringLiteral("institutionName"), institution);
    address_ = settingsui::lineEdit(QStringLiteral("institutionAddress"), institution);
    director_ = settingsui::lineEdit(QStringLiteral("institutionDirector"), institution);
    taxNumber_ =
        settingsui::lineEdit(QStringLiteral("institutionTaxNumber"), institution, QStringLiteral("pl. 12345678-2-41"));
    vatRate_ = settingsui::lineEdit(QStringLiteral("vatRate"), institution);
    auto* cl = institution->contentLayout();
    cl->addWidget(settingsui::labeledField(QStringLiteral("Intézmény neve"), name_, institution));
    cl->addWidget(settingsui::labeledField(QStringLiteral("Intézmény címe"), address_, institution));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // The stretch factors 3, 2 and 1 aim at half, a third and a sixth of the row, as far as the
    // minimum widths allow.
    row->addWidget(settingsui::labeledField(QStringLiteral("Intézményvezető neve"), director_, institution), 3);
    row->addWidget(settingsui::labeledField(QStringLiteral("Intézmény adószáma"), taxNumber_, institution), 2);
    row->addWidget(settingsui::labeledField(QStringLiteral("Étkezés ÁFA (%)"), vatRate_, institution), 1);
    cl->addLayout(row);
    // saveSettings writes in this order, which differs from the order on screen. shown starts
    // empty like the new line edits, so the first refill counts every field as unchanged and fills
    // it; the VAT rate shows 27 when no value is stored.
    fields_ = {{QStringLiteral("institution_name"), QString(), name_},
               {QStringLiteral("institution_address"), QString(), address_},
               {QStringLiteral("institution_tax_number"), QString(), taxNumber_},
               {QStringLiteral("institution_director"), QString(), director_},
               {QStringLiteral("vat_rate_percent"), QStringLiteral("27"), vatRate_}};
    auto* save =
        new Button(QStringLiteral("save"), QStringLiteral("Beállítások mentése"), Button::Variant::Filled, institution);
    save->setObjectName(QStringLiteral("saveInstitutionButton"));
    cl->addWidget(save, 0, Qt::AlignLeft);
    column_->addWidget(institution);

    // Workstation notice.
    auto* notice = new Card(content);
    notice->setObjectName(QStringLiteral("clientBackupNotice"));
    notice->contentLayout()->addWidget(settingsui::mutedText(
        QStringLiteral("Munkaállomás (Kliens) módban a helyi SQLite mentés és a titkosított felhős biztonsági mentés / "
                       "visszaállítás biztonsági okból kizárólag a Főgépről végezhető."),
        notice));
    clientNotice_ = notice;
    column_->addWidget(notice);

    // Local database.
    auto* local = new Card(QStringLiteral("Lokális SQLite adatbázis és biztonsági mentés"), content);
    local->setObjectName(QStringLiteral("localDatabaseCard"));
    // Captures by reference, so it may only be called while the constructor runs. It also appends
    // the label to the card, so the order of the calls is the order on screen.
    auto pathLine = [&](const QString& objectName) {
        QLabel* label = settingsui::mutedText(QString(), local);
        label->setObjectName(objectName);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        local->contentLayout()->addWidget(label);
        return label;
    };
    databasePath_ = pathLine(QStringLiteral("databasePath"));
    templatesPath_ = pathLine(QStringLiteral("templatesPath"));
    databasePath_->setText(QStringLiteral("Adatbázis fájl: ..."));
    templatesPath_->setText(QStringLiteral("Csatolt sablonok mappája: ..."));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* backup = new Button(QStringLiteral("save_alt"), QStringLiteral("Biztonsági mentés készítése"),
                              Button::Variant::Tonal, local);
    backup->setObjectName(QStringLiteral("localBackupButton"));
    openFolder_ = new Button(QStringLiteral("folder_open"), QStringLiteral("Adatmappa megnyitása"),
                             Button::Variant::Outlined, local);
    openFolder_->setObjectName(QStringLiteral("openDataFolderButton"));
    openFolder_->setEnabled(false);
    buttons->addWidget(backup);
    buttons->addWidget(openFolder_);
    buttons->addStretch(1);
    local->contentLayout()->addLayout(buttons);
    localCard_ = local;
    column_->addWidget(local);
    column_->addStretch(1);

    // Without a database the dotted placeholders stay and the folder button remains disabled. The
    // paths are read once here; neither refill nor refreshMode updates them.
    if (const auto& db = state_.database()) {
        databasePath_->setText(QStringLiteral("Adatbázis fájl: ") + QDir::toNativeSeparators(db->path()));
        templatesPath_->setText(QStringLiteral("Csatolt sablonok mappája: ") +
                                QDir::toNativeSeparators(DocumentTemplateRegistry::resolveTemplatesDir()));
        openFolder_->setEnabled(true);
    }

    connect(save, &QPushButton::clicked, this, [this] { startDetached(saveSettings()); });
    connect(backup, &QPushButton::clicked, this, [this] { startDetached(backupDatabase()); });
    // The opener arrives through setFolderOpener after construction and may still be empty, and
    // the database is asked for again at the click, so both are checked here.
    connect(openFolder_, &QPushButton::clicked, this, [this] {
        if (!state_.database() || !opener_) return;
        // An exception must not travel out of a slot into Qt's event loop, so a failing opener
        // ends here without a message.
        try {
            opener_(QFileInfo(state_.database()->path()).absolutePath());
        } catch (...) {}
    });
    // Every read of the settings (each refresh tick) reaches the fields the user has not changed.
    connect(&state_.appSettings(), &AsyncResourceBase::changed, this, [this] { refill(); });
    // refreshMode can run on every state change, because it leaves the cards as they are when the
    // mode is the same.
    connect(&state_.networkController(), &NetworkController::stateChanged, this, [this] { refreshMode(); });
    refill();
    refreshMode();
}

void GeneralTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The tab lives for the whole sign-in: coming back to it reads the settings again, as another
    // workstation may have changed them meanwhile.
    if (shownBefore_) state_.appSettings().refresh();
    // Set only after the test above, so the first show makes do with the refill below and requests
    // no extra read.
    shownBefore_ = true;
    refill();
}

void GeneralTab::refill() {
    if (!state_.appSettings().hasValue()) return;
    const SettingsMap& s = *state_.appSettings().value();
    for (InstitutionField& field : fields_) {
        if (field.edit->text().trimmed() != field.shown) continue; // being edited
        // With "27" both shown and in the field, a stored "5" ends up in both. Had the user typed
        // "18", the test above would have moved on and kept it.
        field.shown = s.value(field.key, field.fallback);
        // Setting equal text would still move the cursor to the end and clear the undo history, so
        // a field that already matches is left alone.
        if (field.edit->text() != field.shown) field.edit->setText(field.shown);
    }
}

void GeneralTab::refreshMode() {
    const bool client = state_.networkState().config.mode == NetworkMode::Client;
    clientNotice_->setVisible(client);
    localCard_->setVisible(!client);
    // The pointer is cleared by hand because deleteLater destroys the card only once control is
    // back in the event loop. A quick switch back then builds a new card instead of finding the
    // dying one, and hide takes the old one off the screen meanwhile.
    if (client && cloudCard_) {
        cloudCard_->hide();
        cloudCard_->deleteLater();
        cloudCard_ = nullptr;
    } else if (!client && !cloudCard_) {
        cloudCard_ = new CloudBackupCard(state_, localCard_->parentWidget());
        // The index is looked up because the card must go in front of the stretch: with the
        // institution card at 0, the notice at 1 and the local card at 2, it is inserted at 3 and
        // the stretch moves to 4.
        column_->insertWidget(column_->indexOf(localCard_) + 1, cloudCard_);
    }
}

// Writes one key at a time, then one audit entry, then bumps the refresh tick. Nothing is caught
// here: a write that throws skips the entry and the tick, while the keys before it are stored and
// recorded as shown, so the next save sends only the rest.
QCoro::Task<void> GeneralTab::saveSettings() {
    QPointer<GeneralTab> self(this);
    AppState& state = state_; // outlives the tab
    const auto repo = state_.nidoraRepository();
    const auto auth = state_.authRepository();
    const auto user = state_.currentUser();
    // Read now for the audit text, as the field may be gone after the first write. The entry names
    // this rate even when only another field was changed.
    const QString vatRate = vatRate_->text().trimmed();
    // Only what the user changed: a key written meanwhile elsewhere keeps its newer value.
    std::vector<std::pair<QString, QString>> changed;
    for (const InstitutionField& field : fields_) {
        const QString value = field.edit->text().trimmed();
        if (value != field.shown) changed.emplace_back(field.key, value);
    }
    // With nothing to write the user still gets the success message, but there is no audit entry
    // and no refresh.
    if (changed.empty()) {
        Snackbar::show(this, QStringLiteral("Beállítások mentve."), SnackbarKind::Success);
        co_return;
    }
    for (const auto& entry : changed) {
        co_await repo->saveSetting(entry.first, entry.second);
        // The remaining keys are still written when the tab is gone; only the bookkeeping below
        // needs it.
        if (!self) continue;
        // Records the value that was written, not the current text, so an edit typed during the
        // write still counts as changed.
        for (InstitutionField& field : self->fields_)
            if (field.key == entry.first) field.shown = entry.second;
    }
    co_await auth->logAudit(
        QString(AuditAction::SettingsUpdate), QStringLiteral("settings"), QStringLiteral("Intézményi adatok"),
        QStringLiteral("Intézményi fejléc és ÁFA (") + vatRate + QStringLiteral("%) frissítve"), user);
    state.dataRefreshTick().bump();
    if (self) Snackbar::show(this, QStringLiteral("Beállítások mentve."), SnackbarKind::Success);
}

// Reads the image first, asks for the target second and writes last, so the file holds the
// database as read before the chooser opened, however long the user takes. The shared pointer
// keeps the database alive across the waits. A missing database or a cancelled chooser ends it
// silently.
QCoro::Task<void> GeneralTab::backupDatabase() {
    QPointer<GeneralTab> self(this);
    AppState& state = state_;
    const std::shared_ptr<AppDatabase> db = state_.database();
    const auto auth = state_.authRepository();
    const auto user = state_.currentUser();
    if (!db) co_return;
    // Taken before the waits: a backup started at 14:07 is offered a name ending in _1407.sqlite
    // even if the chooser opens a minute later.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm"));
    try {
        const QByteArray image = co_await DatabaseSnapshot::readImage(db);
        // The chooser needs the tab as its parent. Once a target is chosen, the file and its audit
        // entry are written without the tab.
        if (!self) co_return;
        const std::optional<QString> target = co_await SaveFileChooser::choose(
            this, QStringLiteral("Adatbázis biztonsági mentése"), QStringLiteral("nidora_backup_%1.sqlite").arg(stamp));
        if (!target) co_return;
        co_await DatabaseSnapshot::writeImageFile(db->path(), *target, image);
        co_await auth->logAudit(QString(AuditAction::Backup), QStringLiteral("database"),
                                QStringLiteral("nidora.sqlite"),
                                QStringLiteral("Biztonsági mentés: ") + QDir::toNativeSeparators(*target), user);
        state.dataRefreshTick().bump();
        if (!self) co_return;
        Snackbar::show(this, QStringLiteral("Biztonsági mentés sikeres: ") + QDir::toNativeSeparators(*target),
                       SnackbarKind::Success);
    } catch (...) {
        if (self)
            Snackbar::show(this,
                           QStringLiteral("Sikertelen biztonsági mentés: ") + errorMessage(std::current_exception()),
                           SnackbarKind::Error);
    }
}

} // namespace nidora
