/*
 * Lets the user pick a document template and either edit its text or attach a PDF that replaces
 * it. Stored settings arrive through onSettings, which redraws the list and passes them to fill;
 * fill sets the fields, mode_ and attachedName_, and refreshEditor draws from those. User
 * operations are coroutines that write settings and then bump the refresh tick. Two pieces of
 * shared state protect unsaved text from that reload: writing_ counts running writes, and
 * filledFrom_ remembers which stored values the editor was last filled from.
 */
#include "features/settings/tabs/template_editor_tab.h"

#include "core/auth/audit_action.h"
#include "core/pdf/document_services.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/detached_task.h"
#include "core/widgets/button.h"
#include "core/widgets/expansion_tile.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/icons.h"
#include "core/widgets/open_file_chooser.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/segmented_selector.h"
#include "core/widgets/snackbar.h"
#include "dialog_await.h"
#include "features/settings/settings_form_dialog.h"
#include "features/settings/settings_widgets.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace nidora {

namespace {

constexpr int kListWidth = 300;
// Entity name passed to logAudit by both saving and attaching, kept in one place so their entries
// carry the same value.
const QString kTemplateEntity = QStringLiteral("template");

// Gives the form in which a mode is stored under modeKey. attachPdfFile and removeAttachedPdf
// write the same two strings as literals, so a change here has to be made there too.
QString modeText(DocumentTemplateMode mode) {
    return mode == DocumentTemplateMode::AttachedPdf ? QStringLiteral("attached_pdf") : QStringLiteral("text");
}

// The label starts without a pixmap, so its fixed square size reserves the space until refreshList
// or refreshEditor draws the icon.
QLabel* iconLabel(QWidget* parent, int size) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    return label;
}

} // namespace

// Holds refills back while one of the tab's own operations writes.
class TemplateEditorTab::WriteGuard {
public:
    // A counter rather than a flag, because operations can overlap: with an attach and a save
    // running writing_ is 2, and when the attach ends it drops to 1, so refills stay held until
    // the save ends too.
    explicit WriteGuard(TemplateEditorTab* tab) : tab_(tab) { ++tab->writing_; }
    ~WriteGuard() {
        // The guard lives in a coroutine frame that can outlast the tab. The QPointer is null by
        // then, and the count is left alone.
        if (tab_) --tab_->writing_;
    }
    // A copy would decrement the count a second time for a single increment.
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    QPointer<TemplateEditorTab> tab_;
};

// Reads a whole file of at most maxBytes and reports each failure as an AppError with a message
// for the user. An empty file passes and gives an empty array, so callers get no error for it.
QByteArray TemplateEditorTab::readChosenFile(const QString& path, qint64 maxBytes) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("A fájl nem nyitható meg (") + name + QStringLiteral(")."));
    // The text names 20 MB whatever maxBytes is, so a change of the limit needs a change here.
    const AppError tooLarge(QStringLiteral("A fájl túl nagy (legfeljebb 20 MB)."));
    // Refused by size first, so that an oversized file is not read into memory at all.
    if (file.size() > maxBytes) throw tooLarge;
    // One byte more than allowed tells a file that grew since its size was read.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) throw tooLarge;
    // A failed read also returns few or no bytes, so only the error state tells it from a short or
    // empty file.
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("A fájl nem olvasható (") + name + QStringLiteral(")."));
    return bytes;
}

// Takes the four raw stored values of one template as a snapshot that onSettings can compare as a
// whole. They are the values found in the map, before the registry's getters turn them into
// something to display. The order must match the members of Stored.
TemplateEditorTab::Stored TemplateEditorTab::storedOf(const SettingsMap& settings, const QString& id) {
    return {settings.find(DocumentTemplateRegistry::titleKey(id)), settings.find(DocumentTemplateRegistry::bodyKey(id)),
            settings.find(DocumentTemplateRegistry::modeKey(id)),
            settings.find(DocumentTemplateRegistry::attachedNameKey(id))};
}

TemplateEditorTab::TemplateEditorTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("templateEditorTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    load_ = new settingsui::LoadStateView(this);
    outer->addWidget(load_);
    // The content layout comes from showContent, so that is called first to build into it;
    // showLoading below then switches the view back until settings are there.
    QVBoxLayout* content = load_->showContent();
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* host = new QWidget(this);
    host->setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(buildList(host));
    // The stretch of 1 gives all extra width to the editor, while the list keeps its fixed width.
    row->addWidget(buildEditor(host), 1);
    content->addWidget(host, 1);
    load_->showLoading();

    // Connected only after both halves are built, since onSettings touches the rows and the editor
    // widgets.
    connect(&state_.appSettings(), &AsyncResourceBase::changed, this, [this] { onSettings(); });
    // The resource may already hold a value, in which case no change signal need follow, so the
    // current state is applied once by hand.
    onSettings();
}

// Builds one clickable row per template spec and records its widgets in rows_. Icons, the selected
// look and the final subtitle are left to refreshList, which finds them through that record.
QWidget* TemplateEditorTab::buildList(QWidget* parent) {
    const ColorScheme& colors = AppTheme::light().colors();
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("templateList"));
    scroll->setFixedWidth(kListWidth);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(0);
    bool first = true;
    for (const DocumentTemplateSpec& spec : DocumentTemplateRegistry::specs()) {
        // The divider goes before each row but the first, so three templates get two dividers and
        // none at either end.
        if (!first) column->addWidget(settingsui::divider(inner));
        first = false;
        // Copied so that the click handler owns its id and does not refer to the loop's spec.
        const QString id = spec.id;
        auto* widget = new settingsui::ClickableRow(inner, [this, id] { selectTemplate(id); });
        widget->setObjectName(QStringLiteral("templateRow_") + id);
        widget->setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(10, 8, 8, 8);
        layout->setSpacing(10);
        // A Row holds plain pointers; the widgets themselves belong to their Qt parents and go
        // away with the list.
        Row r;
        r.id = id;
        r.widget = widget;
        r.icon = iconLabel(widget, 24);
        r.icon->setObjectName(QStringLiteral("templateRowIcon"));
        layout->addWidget(r.icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        r.title = plainLabel(spec.title, widget, 14, QFont::Normal, colors.onSurface);
        r.title->setWordWrap(true);
        r.subtitle = plainLabel(spec.group, widget, 12, QFont::Normal, colors.onSurfaceVariant);
        r.subtitle->setWordWrap(true);
        r.subtitle->setObjectName(QStringLiteral("templateRowSubtitle"));
        texts->addWidget(r.title);
        texts->addWidget(r.subtitle);
        layout->addLayout(texts, 1);
        column->addWidget(widget);
        rows_.push_back(r);
    }
    column->addStretch(1);
    // Handed over only once its layout is in place: QScrollArea needs the layout set before
    // setWidget, or the content may not show.
    scroll->setWidget(inner);
    return scroll;
}

// Builds a header with the mode selector above a stack of two pages, then connects the buttons.
// Texts that depend on the selected template start empty here and are filled in by refreshEditor.
QWidget* TemplateEditorTab::buildEditor(QWidget* parent) {
    const ColorScheme& colors = AppTheme::light().colors();
    auto* editor = new QWidget(parent);
    auto* layout = new QVBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    editorTitle_ = settingsui::heading(QString(), editor, 17);
    editorTitle_->setObjectName(QStringLiteral("templateEditorTitle"));
    editorLine_ = settingsui::mutedText(QString(), editor);
    editorLine_->setObjectName(QStringLiteral("templateEditorLine"));
    texts->addWidget(editorTitle_);
    texts->addWidget(editorLine_);
    header->addLayout(texts, 1);
    modeSelector_ =
        new SegmentedSelector({QStringLiteral("Szerkeszthető szöveg"), QStringLiteral("Csatolt PDF")}, editor);
    modeSelector_->setObjectName(QStringLiteral("templateModeSelector"));
    header->addWidget(modeSelector_, 0, Qt::AlignTop);
    layout->addLayout(header);

    // The page order is a contract with the selector: index 0 is text and index 1 is the attached
    // PDF, both here and in refreshEditor and the chosen handler. Adding a page or swapping the
    // two means changing all of these.
    panels_ = new QStackedWidget(editor);
    layout->addWidget(panels_, 1);

    // Text mode.
    auto* text = new QWidget(panels_);
    auto* tl = new QVBoxLayout(text);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(10);
    heading_ = settingsui::lineEdit(QStringLiteral("templateHeading"), text);
    tl->addWidget(settingsui::labeledField(QStringLiteral("Dokumentum címsora (fejlécben)"), heading_, text));
    auto* tile =
        new ExpansionTile(QStringLiteral("Beilleszthető változók ({{helyőrzők}}) – kattints a beszúráshoz"), text);
    tile->setObjectName(QStringLiteral("placeholderTile"));
    // 35 chips would push the body out of sight: they scroll within a few rows.
    auto* chipScroll = new QScrollArea(tile);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A fixed height keeps the opened tile from growing with the number of placeholders; the rest
    // is reached by scrolling.
    chipScroll->setFixedHeight(132);
    auto* chips = new QWidget(chipScroll);
    auto* flow = new FlowLayout(chips, 6, 6);
    QFont mono;
    mono.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(11.5);
    for (const TemplatePlaceholder& placeholder : DocumentTemplateRegistry::placeholders()) {
        auto* chip = new QPushButton(placeholder.token, chips);
        chip->setObjectName(QStringLiteral("placeholderChip_") + placeholder.key());
        chip->setFont(mono);
        chip->setToolTip(placeholder.label);
        chip->setCursor(Qt::PointingHandCursor);
        // The body keeps its cursor while a chip is clicked.
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                           "border-radius: 8px; padding: 3px 8px; } QPushButton:hover { background: %4; }")
                .arg(cssColor(colors.surfaceContainerLow), cssColor(colors.onSurface), cssColor(colors.outlineVariant),
                     cssColor(colors.secondaryContainer)));
        // Each chip's handler keeps its own copy of the token, independent of the loop variable.
        const QString token = placeholder.token;
        connect(chip, &QPushButton::clicked, this, [this, token] { insertPlaceholder(token); });
        flow->addWidget(chip);
    }
    chipScroll->setWidget(chips);
    tile->setContent(chipScroll);
    tl->addWidget(tile);
    body_ = new QPlainTextEdit(text);
    body_->setObjectName(QStringLiteral("templateBody"));
    // Tab types a tab character into the body instead of moving the focus on.
    body_->setTabChangesFocus(false);
    // Routes the body's events through eventFilter, which is how the tab learns that the user has
    // been in the text.
    body_->installEventFilter(this);
    auto* bodyField =
        settingsui::labeledField(QStringLiteral("Hivatalos szöveg (# Címsor, ## Alcím, - Felsorolás)"), body_, text);
    tl->addWidget(bodyField, 1);
    // The four buttons wrap rather than clip their Hungarian labels in a narrow window.
    auto* buttonRow = new QWidget(text);
    auto* buttons = new FlowLayout(buttonRow, 8, 8);
    auto* import = new Button(QStringLiteral("upload_file"), QStringLiteral("Betöltés Word (.docx) / .txt fájlból"),
                              Button::Variant::Outlined, text);
    import->setObjectName(QStringLiteral("templateImportButton"));
    auto* reset = new Button(QStringLiteral("restore"), QStringLiteral("Alapértelmezett"), Button::Variant::Text, text);
    reset->setObjectName(QStringLiteral("templateResetButton"));
    auto* preview =
        new Button(QStringLiteral("visibility"), QStringLiteral("Minta PDF előnézet"), Button::Variant::Tonal, text);
    preview->setObjectName(QStringLiteral("templatePreviewButton"));
    auto* save = new Button(QStringLiteral("save"), QStringLiteral("Sablon mentése"), Button::Variant::Filled, text);
    save->setObjectName(QStringLiteral("templateSaveButton"));
    buttons->addWidget(import);
    buttons->addWidget(reset);
    buttons->addWidget(preview);
    buttons->addWidget(save);
    tl->addWidget(buttonRow);
    panels_->addWidget(text);

    // Attached PDF mode.
    auto* pdf = new QWidget(panels_);
    auto* pl = new QVBoxLayout(pdf);
    pl->setSpacing(12);
    // One part of the spare height goes above and two parts below (see the stretch of 2 at the
    // end), so the block sits above the middle: of 300 spare pixels, about 100 are on top and 200
    // at the bottom.
    pl->addStretch(1);
    pdfIcon_ = iconLabel(pdf, 72);
    pdfIcon_->setObjectName(QStringLiteral("attachedPdfIcon"));
    pl->addWidget(pdfIcon_, 0, Qt::AlignHCenter);
    pdfName_ = plainLabel(QString(), pdf, 15, QFont::Medium, colors.onSurface);
    pdfName_->setObjectName(QStringLiteral("attachedPdfName"));
    pdfName_->setAlignment(Qt::AlignCenter);
    pdfName_->setWordWrap(true);
    pl->addWidget(pdfName_);
    auto* explanation = settingsui::mutedText(
        QStringLiteral("A csatolt PDF az alkalmazás adatkönyvtárába másolódik, és nyomtatáskor közvetlenül ez a "
                       "hivatalos fájl nyílik meg (ideális pl. önkormányzati tájékoztatókhoz vagy fix űrlapokhoz)."),
        pdf);
    explanation->setAlignment(Qt::AlignCenter);
    // Full width: a wrapped label placed with an alignment gets too little height and is cut.
    pl->addWidget(explanation);
    auto* pdfButtons = new QHBoxLayout;
    pdfButtons->setSpacing(8);
    pdfButtons->addStretch(1);
    // Created without a label because refreshEditor picks between attaching and replacing,
    // depending on whether a file is attached.
    attach_ = new Button(QStringLiteral("attach_file"), QString(), Button::Variant::Filled, pdf);
    attach_->setObjectName(QStringLiteral("attachPdfButton"));
    previewAttachedButton_ =
        new Button(QStringLiteral("visibility"), QStringLiteral("Előnézet"), Button::Variant::Outlined, pdf);
    previewAttachedButton_->setObjectName(QStringLiteral("previewAttachedButton"));
    remove_ =
        new Button(QStringLiteral("delete"), QStringLiteral("Csatolmány törlése"), Button::Variant::Outlined, pdf);
    remove_->setObjectName(QStringLiteral("removeAttachedButton"));
    remove_->setDestructive(true);
    pdfButtons->addWidget(attach_);
    pdfButtons->addWidget(previewAttachedButton_);
    pdfButtons->addWidget(remove_);
    pdfButtons->addStretch(1);
    pl->addLayout(pdfButtons);
    pl->addStretch(2);
    panels_->addWidget(pdf);

    // Choosing a mode only changes the editor; it reaches the settings when the template is saved.
    connect(modeSelector_, &SegmentedSelector::chosen, this, [this](int index) {
        setMode(index == 1 ? DocumentTemplateMode::AttachedPdf : DocumentTemplateMode::Text);
    });
    // A click handler cannot await, so each operation is started as a detached task. That is why
    // the operations themselves check whether the tab still exists after they resume.
    connect(import, &QPushButton::clicked, this, [this] { startDetached(importTextFile()); });
    connect(reset, &QPushButton::clicked, this, [this] { startDetached(resetToDefault()); });
    connect(preview, &QPushButton::clicked, this, [this] { startDetached(previewSample()); });
    connect(save, &QPushButton::clicked, this, [this] { startDetached(saveCurrent()); });
    connect(attach_, &QPushButton::clicked, this, [this] { startDetached(attachPdfFile()); });
    connect(previewAttachedButton_, &QPushButton::clicked, this, [this] { startDetached(previewAttached()); });
    connect(remove_, &QPushButton::clicked, this, [this] { startDetached(removeAttachedPdf()); });
    return editor;
}

bool TemplateEditorTab::eventFilter(QObject* watched, QEvent* event) {
    // Once the body has had focus, its cursor stands where the user left it and insertPlaceholder
    // may rely on it. The event is only observed and still goes on to the body.
    if (watched == body_ && event->type() == QEvent::FocusIn) bodyCursorValid_ = true;
    return QWidget::eventFilter(watched, event);
}

// Returns a copy, or an empty map when nothing has loaded, so callers can go on using it even if
// the resource changes while they are suspended.
SettingsMap TemplateEditorTab::currentSettings() {
    const auto& value = state_.appSettings().value();
    return value ? *value : SettingsMap();
}

// Reacts to each change of the settings resource. Without a value it shows the error or the
// loading state; with a value and an error it shows the error and leaves the editor's contents
// untouched. Only a settled value gets as far as the list and, perhaps, the fields.
void TemplateEditorTab::onSettings() {
    AsyncResource<SettingsMap>& settings = state_.appSettings();
    if (!settings.hasValue()) {
        if (settings.hasError())
            load_->showError(settings.errorMessage());
        else
            load_->showLoading();
        return;
    }
    if (settings.hasError()) {
        load_->showError(settings.errorMessage());
        return;
    }
    load_->showContent();
    // While a read runs the map is the previous one: only a landed map is compared.
    if (settings.isLoading()) return;
    const SettingsMap& map = *settings.value();
    refreshList(map);
    // A tick refills only when what is stored for the selected template changed, and never halfway
    // through the tab's own writes.
    if (writing_ == 0 && (!filledFrom_ || *filledFrom_ != storedOf(map, selected_))) fill(map);
}

void TemplateEditorTab::selectTemplate(const QString& id) {
    // refreshEditor looks selected_ up with byId, so an unknown id must not get into it.
    if (!DocumentTemplateRegistry::isTemplateId(id)) return;
    selected_ = id;
    const SettingsMap map = currentSettings();
    refreshList(map);
    // Filled without the comparison onSettings makes, because filledFrom_ still describes the
    // template that was selected before.
    fill(map);
}

// Replaces everything the editor shows with the values for selected_, falling back to whatever the
// registry's getters give for missing settings. The snapshot is taken from the same map, so
// filledFrom_ and the fields always start out in step.
void TemplateEditorTab::fill(const SettingsMap& settings) {
    filledFrom_ = storedOf(settings, selected_);
    heading_->setText(DocumentTemplateRegistry::getTitle(settings, selected_));
    setBody(DocumentTemplateRegistry::getBody(settings, selected_));
    mode_ = DocumentTemplateRegistry::getMode(settings, selected_);
    attachedName_ = DocumentTemplateRegistry::getAttachedFileName(settings, selected_);
    // Comes last because it draws from mode_ and attachedName_.
    refreshEditor();
}

// Updates the snapshot after the tab's own write, so that the reloaded map compares equal and does
// not refill the fields over unsaved text. An argument of nullopt means that value was not
// written; an empty string means it was written as empty.
void TemplateEditorTab::noteWritten(std::optional<QString> title, std::optional<QString> body,
                                    std::optional<QString> mode, std::optional<QString> attachedName) {
    if (!filledFrom_) return;
    if (title) filledFrom_->title = title;
    if (body) filledFrom_->body = body;
    if (mode) filledFrom_->mode = mode;
    if (attachedName) filledFrom_->attachedName = attachedName;
}

void TemplateEditorTab::setBody(const QString& text) {
    body_->setPlainText(text);
    // setPlainText puts the cursor at the start of the text, a place the user never chose, so it
    // counts as valid only if the body has the focus at this moment.
    bodyCursorValid_ = body_->hasFocus();
}

// Redraws every row from the map and selected_. It sets both states of each property, such as bold
// and normal, so a row that is no longer selected or attached returns to its plain look.
void TemplateEditorTab::refreshList(const SettingsMap& settings) {
    const ColorScheme& colors = AppTheme::light().colors();
    for (Row& row : rows_) {
        const DocumentTemplateSpec& spec = DocumentTemplateRegistry::byId(row.id);
        const bool attached = DocumentTemplateRegistry::getMode(settings, row.id) == DocumentTemplateMode::AttachedPdf;
        const bool custom = DocumentTemplateRegistry::hasCustomBody(settings, row.id);
        const bool selected = row.id == selected_;
        // An attached PDF takes precedence over a custom body: a template with both gets the PDF
        // icon in the error colour, not the primary one.
        const QColor color = attached ? colors.error : custom ? colors.primary : colors.onSurfaceVariant;
        row.icon->setPixmap(Icons::pixmap(attached ? QStringLiteral("picture_as_pdf") : QStringLiteral("description"),
                                          24, color, devicePixelRatioF()));
        // Keeps the colour readable from outside, since it cannot easily be read back from the
        // drawn pixmap.
        row.icon->setProperty("iconColor", color);
        row.subtitle->setText(attached ? QStringLiteral("Csatolt PDF") : spec.group);
        QFont f = row.title->font();
        f.setWeight(selected ? QFont::Bold : QFont::Normal);
        row.title->setFont(f);
        // The highlight colour is put in every row's palette, but only the selected row paints its
        // background with it.
        row.widget->setAutoFillBackground(selected);
        QPalette palette = row.widget->palette();
        palette.setColor(QPalette::Window, colors.secondaryContainer);
        row.widget->setPalette(palette);
    }
}

// Derives the header, the visible page and the PDF controls from selected_, mode_ and
// attachedName_. It never touches the heading or body text, so calling it after a mode change
// keeps unsaved edits.
void TemplateEditorTab::refreshEditor() {
    const ColorScheme& colors = AppTheme::light().colors();
    const DocumentTemplateSpec& spec = DocumentTemplateRegistry::byId(selected_);
    editorTitle_->setText(spec.title);
    editorLine_->setText(spec.embedded ? QStringLiteral("Az automatikus gyermek/díj adatlap alá beillesztett hivatalos "
                                                        "szövegrész (vagy teljes csatolt PDF).")
                                       : QStringLiteral("Önálló nyomtatható dokumentum (szerkeszthető szöveg vagy "
                                                        "csatolt PDF)."));
    const bool pdf = mode_ == DocumentTemplateMode::AttachedPdf;
    modeSelector_->setCurrentIndex(pdf ? 1 : 0);
    panels_->setCurrentIndex(pdf ? 1 : 0);
    const bool has = attachedName_.has_value();
    pdfIcon_->setPixmap(Icons::pixmap(QStringLiteral("picture_as_pdf"), 72,
                                      has ? colors.error : colors.onSurfaceVariant, devicePixelRatioF()));
    pdfName_->setText(has ? QStringLiteral("Csatolt PDF fájl: ") + *attachedName_
                          : QStringLiteral("Ehhez a nyomtatványhoz még nincs csatolva PDF fájl."));
    attach_->setText(has ? QStringLiteral("PDF cseréje") : QStringLiteral("PDF fájl csatolása"));
    attach_->setIconName(has ? QStringLiteral("swap_horiz") : QStringLiteral("attach_file"));
    // Preview and removal make sense only with a file, so without one just the attach button
    // remains.
    previewAttachedButton_->setVisible(has);
    remove_->setVisible(has);
}

void TemplateEditorTab::setMode(DocumentTemplateMode mode) {
    mode_ = mode;
    refreshEditor();
}

void TemplateEditorTab::insertPlaceholder(const QString& token) {
    QTextCursor cursor = body_->textCursor();
    // If the user has not placed the cursor, the token is appended: with an untouched body "Kedves
    // " and the token "{{x}}" the result is "Kedves {{x}}", not the token in front.
    if (!bodyCursorValid_) cursor.movePosition(QTextCursor::End);
    cursor.insertText(token); // replaces the selection and leaves the cursor after the token
    body_->setTextCursor(cursor);
    // The cursor now stands after the token, so a second chip clicked right away follows the
    // first.
    bodyCursorValid_ = true;
}

// Writes the title, body and mode of the selected template, then the audit entry, then bumps the
// tick. An exception on the way skips all later steps, so neither the audit entry nor the success
// message appears for a save that stopped halfway.
QCoro::Task<void> TemplateEditorTab::saveCurrent() {
    QPointer<TemplateEditorTab> self(this);
    const WriteGuard writing(this);
    // Taken as a local because the tab may be destroyed during an await, after which reading
    // state_ through it would be invalid.
    AppState& state = state_;
    // All input is copied before the first await. Selecting another template or typing during the
    // save cannot mix its values into this one.
    const QString id = selected_;
    // Only the title is trimmed, so " Cím " is stored as "Cím"; the body keeps its blank lines and
    // spaces as typed.
    const QString title = heading_->text().trimmed();
    const QString body = body_->toPlainText();
    const QString mode = modeText(mode_);
    const auto repo = state.nidoraRepository();
    const auto auth = state.authRepository();
    // Read before the writes, so the audit entry names the user who started the save.
    const auto user = state.currentUser();
    co_await repo->saveSetting(DocumentTemplateRegistry::titleKey(id), title);
    co_await repo->saveSetting(DocumentTemplateRegistry::bodyKey(id), body);
    co_await repo->saveSetting(DocumentTemplateRegistry::modeKey(id), mode);
    const std::optional<QString> entityId = id;
    co_await auth->logAudit(QString(AuditAction::SettingsUpdate), kTemplateEntity,
                            DocumentTemplateRegistry::byId(id).title, QStringLiteral("Sablon módosítva és mentve"),
                            user, entityId);
    state.dataRefreshTick().bump();
    if (self) Snackbar::show(self, QStringLiteral("Sablon mentve."), SnackbarKind::Success);
}

// Asks first, then puts the spec's heading and default body in the editor and stores them through
// saveCurrent. It needs no WriteGuard of its own, as saveCurrent takes one and nothing is written
// before that.
QCoro::Task<void> TemplateEditorTab::resetToDefault() {
    QPointer<TemplateEditorTab> self(this);
    const DocumentTemplateSpec& spec = DocumentTemplateRegistry::byId(selected_);
    const QString id = spec.id;
    auto* dialog = new SettingsFormDialog(this, QStringLiteral("resetTemplateDialog"),
                                          QStringLiteral("Alapértelmezett szöveg visszaállítása"));
    dialog->addText(QStringLiteral("Visszaállítod a(z) \"") + spec.title +
                    QStringLiteral("\" sablont az alapértelmezett szövegre?"));
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    dialog->addButton(QStringLiteral("resetButton"), QStringLiteral("Visszaállítás"), Button::Variant::Filled,
                      QDialog::Accepted);
    dialog->fit(460);
    // The order matters: self is tested before it is dereferenced. If another template was
    // selected while the dialog was open, the fields now belong to that one and must not be
    // overwritten.
    if (co_await awaitDialog(dialog) != QDialog::Accepted || !self || self->selected_ != id) co_return;
    heading_->setText(spec.heading);
    setBody(spec.defaultBody);
    // Must precede saveCurrent, which stores mode_; a template in PDF mode thus goes back to
    // "text".
    setMode(DocumentTemplateMode::Text);
    co_await saveCurrent();
}

// Loads a file's text into the body without storing it, so the user can look it over and save it.
// The heading stays as it is, and a failed read leaves the whole editor unchanged.
QCoro::Task<void> TemplateEditorTab::importTextFile() {
    QPointer<TemplateEditorTab> self(this);
    const QStringList extensions{QStringLiteral("docx"), QStringLiteral("txt"), QStringLiteral("md")};
    const std::optional<QString> path = co_await OpenFileChooser::choose(
        this, QStringLiteral("Szöveg betöltése Word (.docx) vagy .txt fájlból"), extensions);
    if (!path || !self) co_return;
    const QFileInfo info(*path);
    QString text;
    try {
        const QByteArray bytes = readChosenFile(*path);
        // Lower-casing makes "LEVEL.DOCX" take this branch too; other files, txt and md alike, are
        // read as UTF-8 text.
        if (info.suffix().toLower() == QLatin1String("docx")) {
            text = DocumentTemplateRegistry::extractTextFromDocx(bytes);
        } else {
            text = QString::fromUtf8(bytes);
            if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1); // the mark some editors put first
        }
    } catch (...) {
        Snackbar::show(this, QStringLiteral("Hiba a fájl beolvasásakor: ") + errorMessage(std::current_exception()),
                       SnackbarKind::Error);
        co_return;
    }
    // There is no await after the check of self above, so the tab still exists here.
    setBody(text);
    setMode(DocumentTemplateMode::Text);
    Snackbar::show(this, QStringLiteral("Szöveg betöltve innen: ") + info.fileName() +
                             QStringLiteral(". Kattints a Mentés gombra a rögzítéshez."));
}

// Stores a chosen PDF for the template and switches the template to it at once, without a separate
// save. The heading and body are not written, and unsaved edits in them stay in the editor.
QCoro::Task<void> TemplateEditorTab::attachPdfFile() {
    QPointer<TemplateEditorTab> self(this);
    AppState& state = state_;
    // Read before the chooser opens, so the file goes to the template the user started from.
    const QString id = selected_;
    const QStringList extensions{QStringLiteral("pdf")};
    const std::optional<QString> path =
        co_await OpenFileChooser::choose(this, QStringLiteral("Hivatalos PDF nyomtatvány csatolása"), extensions);
    if (!path || !self) co_return;
    const QString name = QFileInfo(*path).fileName();
    std::optional<QString> failure;
    // Taken only after the chooser closes, so refills are not held back while the user is
    // browsing.
    const WriteGuard writing(this);
    try {
        const QByteArray bytes = readChosenFile(*path);
        // The bytes are stored before any setting is written, so if storing them throws, no
        // setting is changed to point to the new file.
        co_await DocumentTemplateRegistry::saveAttachedPdfBytes(id, bytes);
        const auto repo = state.nidoraRepository();
        const auto auth = state.authRepository();
        const auto user = state.currentUser();
        co_await repo->saveSetting(DocumentTemplateRegistry::attachedNameKey(id), name);
        co_await repo->saveSetting(DocumentTemplateRegistry::modeKey(id), QStringLiteral("attached_pdf"));
        const std::optional<QString> entityId = id;
        co_await auth->logAudit(QString(AuditAction::SettingsUpdate), kTemplateEntity,
                                DocumentTemplateRegistry::byId(id).title, QStringLiteral("PDF csatolva: ") + name, user,
                                entityId);
        // If another template is selected by now, the editor shows that one and is left alone; the
        // stored values appear when this template is selected again.
        if (self && self->selected_ == id) {
            self->attachedName_ = name;
            self->setMode(DocumentTemplateMode::AttachedPdf);
            // The reload started by the bump may land after the guard is gone. With the mode and
            // name already in the snapshot, it causes no refill, and an unsaved body is kept.
            self->noteWritten(std::nullopt, std::nullopt, QStringLiteral("attached_pdf"), name);
        }
        state.dataRefreshTick().bump();
    } catch (...) {
        // Kept for after the try block, so success and failure share one check that the tab still
        // exists before a message is shown.
        failure = errorMessage(std::current_exception());
    }
    if (!self) co_return;
    if (failure)
        Snackbar::show(self, QStringLiteral("Hiba a PDF csatolásakor: ") + *failure, SnackbarKind::Error);
    else
        Snackbar::show(self, QStringLiteral("PDF csatolva és aktiválva: ") + name, SnackbarKind::Success);
}

// Deletes the stored file, clears its name and returns the template to text mode. As with
// attaching, the heading and body in the editor are left as they are.
QCoro::Task<void> TemplateEditorTab::removeAttachedPdf() {
    QPointer<TemplateEditorTab> self(this);
    const WriteGuard writing(this);
    AppState& state = state_;
    const QString id = selected_;
    const auto repo = state.nidoraRepository();
    co_await DocumentTemplateRegistry::deleteAttachedPdf(id);
    co_await repo->saveSetting(DocumentTemplateRegistry::attachedNameKey(id), QString());
    co_await repo->saveSetting(DocumentTemplateRegistry::modeKey(id), QStringLiteral("text"));
    if (self && self->selected_ == id) {
        self->attachedName_.reset();
        self->setMode(DocumentTemplateMode::Text);
        // The name is noted as an empty string, matching what was just saved. Passing nullopt
        // would leave the old name in the snapshot, and the next map would then refill the editor.
        self->noteWritten(std::nullopt, std::nullopt, QStringLiteral("text"), QString());
    }
    state.dataRefreshTick().bump();
    if (self)
        Snackbar::show(self, QStringLiteral("Csatolt PDF eltávolítva, szerkeszthető mód aktív."),
                       SnackbarKind::Success);
}

// Previews the heading and body as they stand in the editor, saved or not. Nothing of the tab is
// used after the await, so no QPointer is needed.
QCoro::Task<void> TemplateEditorTab::previewSample() {
    DocumentServices& services = state_.documentServices();
    const QString id = selected_;
    const QString body = body_->toPlainText();
    const QString heading = heading_->text();
    const SettingsMap settings = currentSettings();
    // The values are captured by copy because the operation may run after this point; only the
    // services are held by reference.
    DocumentServices::BuildOperation build = [&services, body, settings, id, heading] {
        return services.buildTemplatePreviewPdf(body, DocumentTemplateMode::Text, settings, id, heading);
    };
    const QString fileName = QStringLiteral("minta_") + id + QStringLiteral(".pdf");
    const QString title = QStringLiteral("Minta előnézet – ") + DocumentTemplateRegistry::byId(id).title;
    co_await services.showPdfPreview(std::move(build), this, fileName, title);
}

QCoro::Task<void> TemplateEditorTab::previewAttached() {
    // The button is hidden without a file, but the method can also be called directly, and the
    // name is dereferenced below.
    if (!attachedName_) co_return;
    DocumentServices& services = state_.documentServices();
    const QString id = selected_;
    const QString body = body_->toPlainText();
    const QString heading = heading_->text();
    const SettingsMap settings = currentSettings();
    DocumentServices::BuildOperation build = [&services, body, settings, id, heading] {
        // Asks for the attached PDF whatever mode_ says, just as previewSample asks for text; the
        // mode selector does not affect either preview.
        return services.buildTemplatePreviewPdf(body, DocumentTemplateMode::AttachedPdf, settings, id, heading);
    };
    const QString fileName = *attachedName_;
    const QString title = QStringLiteral("Csatolt PDF – ") + DocumentTemplateRegistry::byId(id).title;
    co_await services.showPdfPreview(std::move(build), this, fileName, title);
}

} // namespace nidora
