/*
 * Takes children from a chosen file into the database in two steps: pickAndParseFile reads the
 * file into a preview, and runImport writes that preview after a confirmation. The coroutines put
 * their outcome into preview_, result_, error_ and busy_, and render draws the tab from these, so
 * a change to them has to be followed by render or setBusy. busy_ keeps picking and importing from
 * overlapping; both test it again after waiting for their dialog. As the tab may be destroyed
 * during a wait, self is checked before members are touched again.
 */
#include "features/settings/tabs/import_tab.h"

#include "core/auth/audit_action.h"
#include "core/auth/auth_repository.h"
#include "core/import/child_import_service.h"
#include "core/import/import_errors.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/alert_dialog.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/chip.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/open_file_chooser.h"
#include "core/widgets/save_file_chooser.h"
#include "core/widgets/snackbar.h"
#include "dialog_await.h"
#include "features/settings/settings_widgets.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace nidora {

namespace {

// The style rule is bound to the label through the #%1 selector, so objectName must be a valid
// style sheet identifier. The box starts hidden, and render decides from the state when it is
// seen.
QLabel* stateBox(const QString& objectName, const StateColors& colors, QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setObjectName(objectName);
    box->setWordWrap(true);
    // Messages can carry file names and error texts; as plain text, a "<b>" in them is shown as
    // typed and not taken for markup.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setStyleSheet(QStringLiteral("QLabel#%1 { background: %2; border: 1px solid %3; color: %4; border-radius: "
                                      "8px; padding: 10px; }")
                           .arg(objectName, colors.container.name(), colors.outline.name(), colors.content.name()));
    box->hide();
    return box;
}

// A missing value and an empty one look the same in the table.
QString orDash(const std::optional<QString>& v) {
    return v && !v->isEmpty() ? *v : QStringLiteral("–");
}

} // namespace

// Builds both cards once; afterwards render only fills, shows and hides them. The closing call to
// render brings the widgets in line with the starting state.
ImportTab::ImportTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("importTabContent"));
    const auto& colors = AppTheme::light().colors();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(page);

    auto* card = new Card(page);
    card->contentLayout()->addWidget(
        settingsui::heading(QStringLiteral("Gyermekek tömeges importálása (ACCDB, XLSX, CSV, SQLite)"), card, 17));
    // The bullets are narrow literals with Hungarian letters, so they are converted from UTF-8
    // explicitly.
    for (const char* line :
         {"• Microsoft Access (.accdb / .mdb): régi Nidora 2.01 adatbázis teljes átvétele (gyermekek, szülők, "
          "bölcsődék, indokok, térítési díjak).",
          "• SQLite (.sqlite / .db): másik Nidora adatbázis vagy biztonsági mentés adatainak beolvasása.",
          "• Excel (.xlsx) és CSV (.csv): táblázatos gyermeklista importja magyar vagy angol oszlopnevekkel."})
        card->contentLayout()->addWidget(settingsui::mutedText(QString::fromUtf8(line), card));
    auto* buttons = new QHBoxLayout;
    pickButton_ =
        new Button(QStringLiteral("folder_open"), QStringLiteral("Fájl kiválasztása (.accdb / .xlsx / .csv / .sqlite)"),
                   Button::Variant::Filled, card);
    pickButton_->setObjectName(QStringLiteral("importPickButton"));
    sampleButton_ = new Button(QStringLiteral("download"), QStringLiteral("Minta CSV / Excel sablon letöltése"),
                               Button::Variant::Outlined, card);
    sampleButton_->setObjectName(QStringLiteral("importSampleButton"));
    buttons->addWidget(pickButton_);
    buttons->addWidget(sampleButton_);
    buttons->addStretch(1);
    card->contentLayout()->addLayout(buttons);
    errorBox_ = stateBox(QStringLiteral("importErrorBox"), colors.errorState, card);
    resultBox_ = stateBox(QStringLiteral("importResultBox"), colors.successState, card);
    card->contentLayout()->addWidget(errorBox_);
    card->contentLayout()->addWidget(resultBox_);
    layout->addWidget(card);

    auto* preview = new Card(page);
    previewCard_ = preview;
    preview->setObjectName(QStringLiteral("importPreviewCard"));
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    previewTitle_ = settingsui::heading(QString(), preview, 16);
    previewTitle_->setWordWrap(true);
    titles->addWidget(previewTitle_);
    chipRow_ = new QWidget(preview);
    // The layout installs itself on chipRow_, and render reaches it through chipRow_->layout().
    new FlowLayout(chipRow_);
    titles->addWidget(chipRow_);
    head->addLayout(titles, 1);
    importButton_ =
        new Button(QStringLiteral("upload"), QStringLiteral("Importálás indítása"), Button::Variant::Filled, preview);
    importButton_->setObjectName(QStringLiteral("importRunButton"));
    head->addWidget(importButton_, 0, Qt::AlignTop);
    preview->contentLayout()->addLayout(head);
    auto* options = new QHBoxLayout;
    skipDuplicates_ =
        new QCheckBox(QStringLiteral("Duplikátumok kihagyása (azonos TAJ vagy Név + Szül. idő)"), preview);
    skipDuplicates_->setObjectName(QStringLiteral("importSkipDuplicates"));
    // Skipping is the default; unticking changes both the confirmation text and the flag handed to
    // the import.
    skipDuplicates_->setChecked(true);
    // runImport reads this text when it starts, and anything that is not a whole number means no
    // limit.
    limit_ = settingsui::lineEdit(QStringLiteral("importLimit"), preview);
    limit_->setFixedWidth(120);
    options->addWidget(skipDuplicates_);
    options->addSpacing(16);
    options->addWidget(settingsui::labeledField(QStringLiteral("Max. gyermek (üres = összes)"), limit_, preview));
    options->addStretch(1);
    preview->contentLayout()->addLayout(options);
    warningBox_ = stateBox(QStringLiteral("importWarningBox"), colors.warningState, preview);
    preview->contentLayout()->addWidget(warningBox_);
    preview->contentLayout()->addWidget(settingsui::divider(preview));
    rowsCaption_ = settingsui::mutedText(QString(), preview);
    preview->contentLayout()->addWidget(rowsCaption_);
    table_ = new QTableWidget(preview);
    table_->setObjectName(QStringLiteral("importPreviewTable"));
    table_->setColumnCount(8);
    table_->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("Gyermek neve"),
                                       QStringLiteral("Születési idő"), QStringLiteral("TAJ"), QStringLiteral("Lakcím"),
                                       QStringLiteral("Képviselők"), QStringLiteral("Bölcsőde"),
                                       QStringLiteral("Státusz")});
    table_->verticalHeader()->hide();
    // The cells are for reading only: the import works from preview_, so an edit made here would
    // be lost.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // render fixes the height to fit all rows, so vertical scrolling is left to the page's scroll
    // area.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    preview->contentLayout()->addWidget(table_);
    layout->addWidget(preview);
    layout->addStretch(1);

    QPointer<ImportTab> self(this);
    connect(pickButton_, &QPushButton::clicked, this, [this] { startDetached([this] { return pickAndParseFile(); }); });
    connect(sampleButton_, &QPushButton::clicked, this,
            [this] { startDetached([this] { return downloadSampleCsv(); }); });
    connect(importButton_, &QPushButton::clicked, this, [this] { startDetached([this] { return runImport(); }); });
    render();
}

// Redraws at once, so callers set error_, preview_ or result_ first and a single call shows
// everything.
void ImportTab::setBusy(bool busy) {
    busy_ = busy;
    render();
}

// Draws from the state alone and can run any number of times. The part down to the preview test
// applies in every state; what follows reads *preview_ and must stay below that test.
void ImportTab::render() {
    pickButton_->setEnabled(!busy_);
    sampleButton_->setEnabled(!busy_);
    pickButton_->setIconName(busy_ ? QStringLiteral("hourglass_empty") : QStringLiteral("folder_open"));
    errorBox_->setVisible(error_.has_value());
    errorBox_->setText(error_.value_or(QString()));
    // The error and the result are shown independently: an import whose audit entry failed has
    // both boxes visible.
    resultBox_->setVisible(result_.has_value());
    if (result_)
        resultBox_->setText(
            QStringLiteral("Sikeres importálás!\n• Új gyermekek: %1 fő\n• Kihagyott duplikátumok: %2 fő\n"
                           "• Törvényes képviselők: %3 fő\n• Térítési díj sorok: %4 db\n• Új bölcsődék: %5 db")
                .arg(result_->childrenImported)
                .arg(result_->duplicatesSkipped)
                .arg(result_->guardiansImported)
                .arg(result_->feeRecordsImported)
                .arg(result_->nurseriesCreated));
    previewCard_->setVisible(preview_.has_value());
    // Without a preview the card is only hidden; its widgets keep their old content until the next
    // preview overwrites it.
    if (!preview_) return;
    const ImportPreviewBundle& b = *preview_;
    previewTitle_->setText(QStringLiteral("Előnézet: ") + b.fileName + QStringLiteral(" (") + b.sourceLabel +
                           QStringLiteral(")"));
    // Deleting a chip also takes it out of the layout, so the row starts empty. Without this every
    // render would add another set of chips.
    qDeleteAll(chipRow_->findChildren<Chip*>(Qt::FindDirectChildrenOnly));
    // The number of children is always given, the others only when above zero: 12 children, no
    // guardians, 2 nurseries and no fees make the two chips "12 gyermek" and "2 bölcsőde".
    QStringList chips{QStringLiteral("%1 gyermek").arg(b.childRecords.size())};
    if (b.totalGuardians() > 0) chips << QStringLiteral("%1 képviselő").arg(b.totalGuardians());
    if (!b.nurseryRecords.empty()) chips << QStringLiteral("%1 bölcsőde").arg(b.nurseryRecords.size());
    if (b.totalFees() > 0) chips << QStringLiteral("%1 térítési díj").arg(b.totalFees());
    for (const QString& text : chips) chipRow_->layout()->addWidget(new Chip(text, chipRow_));
    // A file without children can be previewed but not imported; runImport makes the same check.
    importButton_->setEnabled(!busy_ && !b.childRecords.empty());

    warningBox_->setVisible(!b.notices.isEmpty());
    if (!b.notices.isEmpty()) {
        QStringList lines{QStringLiteral("Figyelmeztetések (%1):").arg(b.notices.size())};
        // The title counts all notices but at most 20 are listed: 23 notices give the title with
        // 23, the first 20 lines and a last line that names the other 3.
        lines << b.notices.mid(0, 20);
        if (b.notices.size() > 20) lines << QStringLiteral("… és további %1.").arg(b.notices.size() - 20);
        warningBox_->setText(lines.join(QLatin1Char('\n')));
    }
    // The table is a sample of at most 15 rows: 40 records show 15, and 6 records show 6. The
    // import itself uses the whole list.
    const int n = int(std::min<size_t>(b.childRecords.size(), 15));
    rowsCaption_->setText(QStringLiteral("Első %1 sor előnézete:").arg(n));
    table_->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const ImportedChildRecord& c = b.childRecords[size_t(i)];
        // Parts without a value are left out, and a record with none of them gets a dash.
        QStringList address;
        for (const auto& part : {c.postalCode, c.city, c.street, c.houseNumber})
            if (part) address << *part;
        QStringList guardians;
        for (const auto& g : c.guardians) guardians << g.fullName;
        const QString cells[8] = {QString::number(i + 1) + QLatin1Char('.'),
                                  c.fullName,
                                  c.birthDate ? HuDateUtils::formatHu(c.birthDate) : QStringLiteral("–"),
                                  orDash(c.taj),
                                  address.isEmpty() ? QStringLiteral("–") : address.join(QLatin1Char(' ')),
                                  guardians.isEmpty() ? QStringLiteral("–") : guardians.join(QStringLiteral(", ")),
                                  orDash(c.assignedNurseryName),
                                  orDash(c.status)};
        // The table takes ownership of each item and deletes the one it replaces, so repeated
        // renders do not pile up items.
        for (int col = 0; col < 8; ++col) table_->setItem(i, col, new QTableWidgetItem(cells[col]));
    }
    // Has to run after the cells are filled, since the widths are taken from their contents.
    table_->resizeColumnsToContents();
    // Adds the header, n rows and room for the horizontal scroll bar. With a header and rows of 30
    // pixels, 15 records and a 16 pixel scroll bar this is 30 + 450 + 16 + 4 = 500. It counts on
    // every row keeping the default height, so rows that grow with their text would be cut off.
    const int height = table_->horizontalHeader()->height() + n * table_->verticalHeader()->defaultSectionSize() +
                       table_->horizontalScrollBar()->sizeHint().height() + 4;
    table_->setFixedHeight(height);
}

// Chooses a file, then parses it into preview_. The inner try turns a parse failure into error_
// and goes on to setBusy(false); the outer one takes what fails around it, such as the chooser.
QCoro::Task<void> ImportTab::pickAndParseFile() {
    QPointer<ImportTab> self(this);
    try {
        // A new file while an import runs would end "busy" before the import has.
        if (busy_) co_return;
        const QStringList extensions{QStringLiteral("accdb"), QStringLiteral("mdb"),    QStringLiteral("xlsx"),
                                     QStringLiteral("csv"),   QStringLiteral("sqlite"), QStringLiteral("db")};
        const std::optional<QString> chosen = co_await OpenFileChooser::choose(
            this, QStringLiteral("Importálandó fájl kiválasztása (accdb, xlsx, csv, sqlite)"), extensions);
        // The tab may have gone during the wait, the user may have cancelled, or an import may
        // have begun. None of these touches the current preview.
        if (!self || !chosen || busy_) co_return;
        // An empty path is a choice without a readable local path, unlike a cancelled chooser.
        // Only the error is set, so an earlier preview and result stay on screen.
        if (chosen->isEmpty()) {
            error_ = QStringLiteral("A kiválasztott fájl helyi elérési útja nem olvasható.");
            render();
            co_return;
        }
        // Cleared before parsing, so old rows or an old result cannot be taken for those of the
        // new file, and a failed parse leaves no preview to import.
        error_.reset();
        preview_.reset();
        result_.reset();
        setBusy(true);
        try {
            const QString fileName = QFileInfo(*chosen).fileName();
            ImportPreviewBundle bundle = co_await ChildImportService::parseFile(fileName, *chosen);
            // The parsed data is simply dropped when the tab is gone, as it was meant only for the
            // preview.
            if (!self) co_return;
            preview_ = std::move(bundle);
        } catch (...) {
            if (!self) co_return;
            error_ = importFailureText(std::current_exception());
        }
        setBusy(false);
    } catch (...) {
        if (self) {
            error_ = importFailureText(std::current_exception());
            setBusy(false);
        }
    }
}

// Confirms, imports, writes the audit entry, refreshes and reports, in that order. The inputs are
// read before the dialog opens, so what the user confirms is what gets imported.
QCoro::Task<void> ImportTab::runImport() {
    QPointer<ImportTab> self(this);
    try {
        if (!preview_ || preview_->childRecords.empty() || busy_) co_return;
        // A copy, because preview_ can be replaced while the dialog is open and goes away with the
        // tab, whereas the bundle is needed up to the audit entry.
        const ImportPreviewBundle bundle = *preview_;
        bool isNumber = false;
        // Empty text or letters leave isNumber false, which gives no limit; "10" gives a limit of
        // 10.
        const int typed = limit_->text().trimmed().toInt(&isNumber);
        const std::optional<int> maxChildren = isNumber ? std::optional<int>(typed) : std::nullopt;
        const int total = int(bundle.childRecords.size());
        // Only the count in the question is adjusted: of 40 records a limit of 10 asks about 10,
        // while 0, 50 or no limit asks about 40. The import is given the typed number itself.
        const int shown = maxChildren && *maxChildren >= 1 && *maxChildren < total ? *maxChildren : total;
        const bool skip = skipDuplicates_->isChecked();

        AlertDialog alert =
            makeAlert(this, QStringLiteral("importConfirmDialog"), QStringLiteral("Gyermekek importálása"));
        // All values go into one arg call with strings, hence QString::number. They are then
        // replaced in a single pass, so a "%4" inside a file name is not mistaken for a
        // placeholder, as it would be in a chain of calls.
        alert.addText(QStringLiteral("Biztosan beimportálsz legfeljebb %1 gyermeket innen: \"%2\" (%3)?\n\n%4")
                          .arg(QString::number(shown), bundle.fileName, bundle.sourceLabel,
                               skip ? QStringLiteral("A már meglévő (azonos TAJ vagy Név + Születési idő) gyermekeket "
                                                     "a rendszer automatikusan kihagyja.")
                                    : QStringLiteral("Figyelem: a duplikátum-szűrés KI van kapcsolva!")),
                      QStringLiteral("importConfirmText"));
        alert.addButton(QStringLiteral("importConfirmCancel"), QStringLiteral("Mégse"), Button::Variant::Text,
                        QDialog::Rejected);
        alert.addButton(QStringLiteral("importConfirmRun"), QStringLiteral("Importálás indítása"),
                        Button::Variant::Filled, QDialog::Accepted, QStringLiteral("upload"));
        alert.fit(520);
        const int answer = co_await awaitDialog(alert.dialog);
        // busy_ is tested a second time because the first test was made before the dialog, and a
        // file may have begun parsing since.
        if (!self || answer != QDialog::Accepted || busy_) co_return;

        error_.reset();
        setBusy(true);
        // The tab may be gone when the import ends; the application state is not.
        QPointer<AppState> appState(&state_);
        // Fetched before the long wait, because state_ is reached through the tab. The shared
        // pointer keeps the database alive during the import, and the audit entry names the user
        // who started it.
        const std::shared_ptr<AppDatabase> database = state_.database();
        const auto auth = state_.authRepository();
        const auto user = state_.currentUser();
        ImportExecutionResult result;
        try {
            result = co_await ChildImportService::executeImport(bundle, database, maxChildren, skip);
        } catch (...) {
            // After a failed import there is neither an audit entry nor a refresh, and the preview
            // stays for another try.
            if (self) {
                error_ = QStringLiteral("Importálási hiba: ") + importFailureText(std::current_exception());
                setBusy(false);
            }
            co_return;
        }
        // The import is committed: whatever the audit entry does, show its result and refresh.
        std::optional<QString> auditFailure;
        try {
            // The arg calls bind to the literal before the + joins it to the source label, so a
            // percent sign in the label is not read as a placeholder. Chaining is fine here
            // because the values are plain numbers.
            co_await auth->logAudit(QString(AuditAction::Create), QStringLiteral("import"), bundle.fileName,
                                    bundle.sourceLabel +
                                        QStringLiteral(" import: %1 új gyermek, %2 kihagyott duplikátum, %3 képviselő, "
                                                       "%4 díjsor")
                                            .arg(result.childrenImported)
                                            .arg(result.duplicatesSkipped)
                                            .arg(result.guardiansImported)
                                            .arg(result.feeRecordsImported),
                                    user);
        } catch (...) {
            // Kept as text until the result is set, so that one render shows both.
            auditFailure = importFailureText(std::current_exception());
        }
        // Comes before the test of self, so the refresh happens even when the tab is gone.
        if (appState) appState->dataRefreshTick().bump();
        if (!self) co_return;
        result_ = result;
        if (auditFailure)
            error_ = QStringLiteral("Az importálás megtörtént, de a naplóbejegyzés nem írható: ") + *auditFailure;
        // preview_ is not cleared, so the preview stays on screen and the import button is enabled
        // again.
        setBusy(false);
        Snackbar::show(this,
                       QStringLiteral("Import kész: %1 új gyermek felvéve (%2 duplikátum kihagyva).")
                           .arg(result.childrenImported)
                           .arg(result.duplicatesSkipped),
                       SnackbarKind::Success);
    } catch (...) {
        // Catches what the inner blocks do not, such as a failure while the question is being
        // built or shown.
        if (self) {
            error_ = QStringLiteral("Importálási hiba: ") + importFailureText(std::current_exception());
            setBusy(false);
        }
    }
}

// Runs beside picking and importing: it neither tests nor sets busy_. A cancelled chooser changes
// nothing.
QCoro::Task<void> ImportTab::downloadSampleCsv() {
    QPointer<ImportTab> self(this);
    try {
        const std::optional<QString> path =
            co_await SaveFileChooser::choose(this, QStringLiteral("Minta gyermek import sablon mentése (CSV / Excel)"),
                                             QStringLiteral("nidora_gyermek_import_minta.csv"));
        if (!self || !path) co_return;
        // QSaveFile writes to a temporary file and puts it in place of the target only at commit,
        // so a failure before that leaves an existing file as it was.
        QSaveFile file(*path);
        const QByteArray bytes = ChildImportService::buildSampleCsvBytes();
        // The order matters: each step runs only if the one before it succeeded. write may take
        // fewer bytes than given or return -1, so its result is compared with the full size before
        // commit.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            error_ = QStringLiteral("A minta sablon nem menthető: ") + file.errorString();
            // render is enough here, as busy_ has not changed.
            render();
            co_return;
        }
        Snackbar::show(this, QStringLiteral("Minta sablon elmentve: ") + *path, SnackbarKind::Success);
    } catch (...) {
        if (self) {
            error_ = QStringLiteral("A minta sablon nem menthető: ") + importFailureText(std::current_exception());
            render();
        }
    }
}

} // namespace nidora
