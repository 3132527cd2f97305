/*
 * Shows the journal's periodic records one section at a time, as a column of cards under a
 * selector whose labels carry the record counts. The context handed in by setContext and the
 * chosen section are the whole state of the view; rebuild derives labels, cards and the empty
 * notice from them, so a change to either must be followed by a rebuild. Adding, editing and
 * deleting run as coroutines that write through the journal repository, bump the data refresh tick
 * and then ask the owner to reload. The cards are not patched in place after a write: they change
 * when a new context arrives.
 */
#include "features/group_journal/tabs/journal_periodic_tab.h"

#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/form_dialog.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/icons.h"
#include "core/widgets/pill.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/segmented_selector.h"
#include "dialog_await.h"
#include "features/group_journal/journal_form_widgets.h"
#include "features/group_journal/models/journal_vocabulary.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

namespace {

// The texts of one section; the meeting section reads differently in a mini nursery.
struct SectionTexts {
    // Selector label without its count; rebuild appends the number, as in " (3)".
    QString segment;
    QString dialogTitle;
    // Choices for a record's category. It must hold at least one entry, because openEditor takes
    // the first as the default; exactly one entry turns the choice into a read-only field.
    QStringList kinds;
    QString kindLabel;
    QString titleLabel;
    QString topicsLabel;
    QString icon;
};

// Picks the texts by section. The mini flag changes only the last return, so the family and
// official visit sections read the same in both kinds of nursery.
SectionTexts textsOf(const QString& section, bool mini) {
    if (section == JournalVocabulary::SectionFamilyContact)
        return {QStringLiteral("VII. Család & bölcsőde"),
                QStringLiteral("VII. Család és a bölcsőde kapcsolata"),
                {QStringLiteral("Családlátogatások"), QStringLiteral("Egyéni beszélgetések"),
                 QStringLiteral("Szülőcsoportos beszélgetések"), QStringLiteral("Szülői értekezletek"),
                 QStringLiteral("Ünnepek, családi programok, nyílt napok")},
                QStringLiteral("Kapcsolattartási forma"),
                QStringLiteral("Érintett gyermek(ek) és szülő(k) neve"),
                QStringLiteral("Kapcsolattartás témája / leírása"),
                QStringLiteral("family_restroom")};
    if (section == JournalVocabulary::SectionOfficialVisit)
        return {QStringLiteral("VIII. Hivatalos látogatások"),
                QStringLiteral("VIII. Hivatalos látogatás"),
                {QStringLiteral("Szakmai gyakorlat (hallgató/tanuló)"), QStringLiteral("Tapasztalatcsere"),
                 QStringLiteral("Vezetői / szaktanácsadói ellenőrzés"), QStringLiteral("Kormányhivatali ellenőrzés"),
                 QStringLiteral("Egyéb látogatás")},
                QStringLiteral("Látogatás típusa"),
                QStringLiteral("Intézmény, látogató / ellenőrző szakember neve"),
                QStringLiteral("Látogatás / gyakorlat / ellenőrzés témája, eseményleírás"),
                QStringLiteral("badge")};
    // Fallback for every section not matched above, which includes the meeting section. With mini
    // set, its single kind is the self-reflection one, otherwise the monthly meeting.
    return {mini ? QStringLiteral("VI. Önreflexió") : QStringLiteral("VI. Csoportmegbeszélések"),
            mini ? QStringLiteral("VI. Kisgyermeknevelői önreflexió") : QStringLiteral("VI. Havi csoportmegbeszélés"),
            {mini ? QStringLiteral("Kisgyermeknevelői önreflexió") : QStringLiteral("Havi csoportmegbeszélés")},
            QStringLiteral("Típus"),
            QStringLiteral("Résztvevők"),
            mini ? QStringLiteral("Önreflexió, tapasztalatok") : QStringLiteral("Megbeszélés témái"),
            QStringLiteral("groups")};
}

// Empties a layout but keeps the layout object itself, so it can be filled again. Taking index 0
// until null comes back works because each take shifts the remaining items down. Nested layouts
// are emptied first and then deleted as items; spacers have neither widget nor layout and are
// simply deleted.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater leaves the widget alive until control returns to the event loop, so it
            // is hidden at once to keep it from showing among the new content. Deferring also
            // matters when the rebuild is reached from a signal of a button inside that widget.
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) clearLayout(l);
        delete item;
    }
}

} // namespace

// Builds only the frame: selector, optional button and an empty scrolled column. Labels and cards
// appear with the first rebuild, which setContext triggers.
JournalPeriodicTab::JournalPeriodicTab(AppState& state, Reload reload, QWidget* parent)
    : JournalTab(state, std::move(reload), parent), section_(JournalVocabulary::SectionMeeting) {
    setObjectName(QStringLiteral("journalPeriodicTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(10);
    auto* header = new Card(this);
    auto* row = new QHBoxLayout;
    // Three blank segments, one per section type; rebuild labels them by position, so their number
    // has to match JournalVocabulary::sectionTypes().
    selector_ = new SegmentedSelector({QString(), QString(), QString()}, header);
    selector_->setObjectName(QStringLiteral("sectionSelector"));
    row->addWidget(selector_);
    row->addStretch(1);
    // Decided once, at construction, whereas rebuild asks for the edit right again each time it
    // creates the buttons on the cards.
    if (state_.canEdit()) {
        new_ = new Button(QStringLiteral("add"), QStringLiteral("Új bejegyzés"), Button::Variant::Filled, header);
        new_->setObjectName(QStringLiteral("newRecordButton"));
        row->addWidget(new_);
        connect(new_, &QPushButton::clicked, this, [this] { start(openEditor(std::nullopt)); });
    }
    header->contentLayout()->addLayout(row);
    layout->addWidget(header);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 8, 8);
    list_->setSpacing(10);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    // The segment's index is the position in sectionTypes(), the same order in which rebuild
    // writes the labels.
    connect(selector_, &SegmentedSelector::chosen, this,
            [this](int index) { setSection(JournalVocabulary::sectionTypes().value(index)); });
}

// Replaces the data but leaves section_ alone, so a reload after a save or delete comes back to
// the section the user was viewing.
void JournalPeriodicTab::setContext(const JournalContext& context) {
    context_ = context;
    rebuild();
}

void JournalPeriodicTab::setSection(const QString& section) {
    // An unknown section would have no segment to select and no matching records, so the current
    // one stays.
    if (!JournalVocabulary::sectionTypes().contains(section)) return;
    section_ = section;
    rebuild();
}

// Relies on the object name given in rebuild and on the cards being direct children of the
// scrolled content; wrapping them in another widget would make this list empty.
QList<QWidget*> JournalPeriodicTab::cards() const {
    return list_->parentWidget()->findChildren<QWidget*>(QStringLiteral("recordCard"), Qt::FindDirectChildrenOnly);
}

void JournalPeriodicTab::rebuild() {
    const ColorScheme& c = AppTheme::light().colors();
    const bool mini = context_.journal.isMiniNursery;
    const QStringList& sections = JournalVocabulary::sectionTypes();
    for (int i = 0; i < sections.size(); ++i) {
        int n = 0;
        // Without loaded parts, n stays 0 and each segment shows " (0)". With five records, two of
        // them meetings, the meeting segment ends in " (2)" whichever section is open.
        if (context_.parts)
            for (const auto& r : context_.parts->periodicRecords) n += r.sectionType == sections[i] ? 1 : 0;
        selector_->setLabel(i, textsOf(sections[i], mini).segment + QStringLiteral(" (%1)").arg(n));
    }
    selector_->setCurrentIndex(int(sections.indexOf(section_)));

    QWidget* content = list_->parentWidget();
    // Painting is held back while the cards are swapped, so no half-built column is drawn; it must
    // be switched on again at the end.
    content->setUpdatesEnabled(false);
    clearLayout(list_);
    const SectionTexts texts = textsOf(section_, mini);
    const bool editor = state_.canEdit();
    int shown = 0;
    if (context_.parts)
        for (const db::GroupPeriodicRecord& r : context_.parts->periodicRecords) {
            if (r.sectionType != section_) continue;
            ++shown;
            auto* card = new Card(content);
            card->setObjectName(QStringLiteral("recordCard"));
            auto* row = new QHBoxLayout;
            row->setSpacing(12);
            auto* icon = new QLabel(card);
            icon->setFixedSize(40, 40);
            icon->setAlignment(Qt::AlignCenter);
            // The device pixel ratio keeps the icon sharp on scaled displays.
            icon->setPixmap(Icons::pixmap(texts.icon, 22, c.onPrimaryContainer, devicePixelRatioF()));
            icon->setStyleSheet(
                QStringLiteral("QLabel { background: %1; border-radius: 20px; }").arg(cssColor(c.primaryContainer)));
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* lines = new QVBoxLayout;
            lines->setSpacing(4);
            auto* head = new QHBoxLayout;
            head->addWidget(plainLabel(HuDateUtils::formatHu(r.recordDate), card, 15, QFont::Bold, c.onSurface));
            if (!r.category.isEmpty()) head->addWidget(new Pill(r.category, Pill::Tone::Primary, card));
            head->addStretch(1);
            lines->addLayout(head);
            // Empty fields produce no label, so a card has only the lines that were filled in.
            auto addLine = [&](const QString& text, QFont::Weight weight) {
                if (text.isEmpty()) return;
                QLabel* l = plainLabel(text, card, 13, weight, c.onSurface);
                l->setWordWrap(true);
                lines->addWidget(l);
            };
            addLine(r.titleOrParticipants, QFont::DemiBold);
            addLine(r.topicsOrDescription, QFont::Normal);
            // Tested here as well, because the prefix makes the joined text non-empty and addLine
            // alone would show a bare caption.
            if (!r.tasksOrNotes.isEmpty())
                addLine(QStringLiteral("Tervezett feladatok: ") + r.tasksOrNotes, QFont::Normal);
            if (!r.responsible.isEmpty()) addLine(QStringLiteral("Felelősök: ") + r.responsible, QFont::Normal);
            row->addLayout(lines, 1);
            if (editor) {
                auto* edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Szerkesztés"), card);
                edit->setObjectName(QStringLiteral("editRecord"));
                auto* remove = new IconButton(QStringLiteral("delete"), QStringLiteral("Törlés"), card, 20, c.error);
                remove->setObjectName(QStringLiteral("deleteRecord"));
                // The record is captured by value: r refers into context_.parts, which a later
                // setContext can replace while this card still exists.
                connect(edit, &QToolButton::clicked, this, [this, r] { start(openEditor(r)); });
                const QString id = r.id;
                // The local button named remove hides the method of the same name, hence the
                // explicit this->.
                connect(remove, &QToolButton::clicked, this, [this, id] { start(this->remove(id)); });
                row->addWidget(edit, 0, Qt::AlignTop);
                row->addWidget(remove, 0, Qt::AlignTop);
            }
            card->contentLayout()->addLayout(row);
            list_->addWidget(card);
        }
    // Also reached when no parts are loaded, since shown then stays 0.
    if (shown == 0)
        list_->addWidget(
            journal_ui::emptyText(QStringLiteral("Még nincs rögzített bejegyzés ebben a fejezetben."), content));
    // Pushes the cards to the top when they don't fill the view. clearLayout takes the stretch out
    // too, so each rebuild adds it again.
    list_->addStretch(1);
    content->setUpdatesEnabled(true);
}

// Takes the id by value so that it lives in the coroutine frame across the await, independent of
// the card that started it.
QCoro::Task<void> JournalPeriodicTab::remove(QString recordId) {
    if (!state_.canEdit()) co_return;
    QPointer<JournalPeriodicTab> self(this);
    // Fetched before the await: the tab may be destroyed during it, after which state_ can't be
    // read through this. The tick is still bumped then, and only the reload depends on the guarded
    // pointer.
    AppState& appState = state_;
    auto repo = state_.groupJournalRepository();
    co_await repo->deletePeriodicRecord(recordId);
    appState.dataRefreshTick().bump();
    if (self && self->reload_) self->reload_();
}

// Without a record it creates one in the section open now; with one it edits that record in its
// own section. The coroutine stays suspended while the dialog is open, so the values needed later
// are copied into locals first.
QCoro::Task<void> JournalPeriodicTab::openEditor(std::optional<db::GroupPeriodicRecord> existing) {
    QPointer<JournalPeriodicTab> self(this);
    AppState& appState = state_;
    const QString section = existing ? existing->sectionType : section_;
    const SectionTexts texts = textsOf(section, context_.journal.isMiniNursery);
    const QString journalId = context_.journal.id;
    // Date and kind sit in shared holders because the field handlers write them and the save
    // action reads them; plain captures would give each lambda its own copy.
    auto date = std::make_shared<std::optional<QString>>(existing ? std::optional<QString>(existing->recordDate)
                                                                  : std::optional<QString>(HuDateUtils::todayIso()));
    auto kind =
        std::make_shared<QString>(existing && !existing->category.isEmpty() ? existing->category : texts.kinds.front());

    auto* dialog = new FormDialog(QStringLiteral("periodicDialog"), texts.dialogTitle, QStringLiteral("Mentés"), this);
    auto* top = new QHBoxLayout;
    auto* dateField = new HuDateField(QStringLiteral("Időpont / dátum"), *date, {}, dialog);
    dateField->setObjectName(QStringLiteral("recordDate"));
    QObject::connect(dateField, &HuDateField::changed, dialog, [dateField, date](const std::optional<QString>& v) {
        *date = v;
        dateField->setValue(v);
    });
    top->addWidget(dateField, 1, Qt::AlignBottom);
    // The meeting section has a single kind, so it is shown read-only and the holder keeps its
    // initial value.
    if (texts.kinds.size() == 1) {
        QLineEdit* kindField = journal_ui::lineEdit(QStringLiteral("kindField"), *kind, QString(), dialog);
        kindField->setReadOnly(true);
        top->addWidget(journal_ui::labeled(texts.kindLabel, kindField, dialog), 1);
    } else {
        auto* kindBox = new QComboBox(dialog);
        kindBox->setObjectName(QStringLiteral("kindField"));
        kindBox->addItems(texts.kinds);
        const int index = int(texts.kinds.indexOf(*kind));
        kindBox->setCurrentIndex(index >= 0 ? index : 0);
        // activated fires only for a pick by the user, so selecting an index in code doesn't write
        // the holder.
        QObject::connect(kindBox, &QComboBox::activated, dialog,
                         [kindBox, kind](int i) { *kind = kindBox->itemText(i); });
        top->addWidget(journal_ui::labeled(texts.kindLabel, kindBox, dialog), 1);
    }
    dialog->body()->addLayout(top);
    QLineEdit* title = journal_ui::lineEdit(QStringLiteral("titleField"),
                                            existing ? existing->titleOrParticipants : QString(), QString(), dialog);
    dialog->body()->addWidget(journal_ui::labeled(texts.titleLabel, title, dialog));
    QPlainTextEdit* topics = journal_ui::multiLine(
        QStringLiteral("topicsField"), existing ? existing->topicsOrDescription : QString(), QString(), 3, dialog);
    dialog->body()->addWidget(journal_ui::labeled(texts.topicsLabel, topics, dialog));
    // A section's hidden field keeps its stored value and is written back unchanged.
    const QString storedTasks = existing ? existing->tasksOrNotes : QString();
    const QString storedResponsible = existing ? existing->responsible : QString();
    QPlainTextEdit* tasks = nullptr;
    QLineEdit* responsible = nullptr;
    if (section == JournalVocabulary::SectionMeeting) {
        tasks = journal_ui::multiLine(QStringLiteral("tasksField"), storedTasks, QString(), 3, dialog);
        dialog->body()->addWidget(journal_ui::labeled(QStringLiteral("Tervezett nevelési feladatok"), tasks, dialog));
    }
    if (section == JournalVocabulary::SectionFamilyContact) {
        responsible = journal_ui::lineEdit(QStringLiteral("responsibleField"), storedResponsible, QString(), dialog);
        dialog->body()->addWidget(journal_ui::labeled(QStringLiteral("Felelősök"), responsible, dialog));
    }
    // Chosen once per dialog, outside the save action, so running that action again writes the
    // same record id instead of making another.
    const QString id = existing ? existing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::optional<QString> createdAt = existing ? std::optional<QString>(existing->createdAt) : std::nullopt;
    // Doesn't capture this: it works from copied values, the application state and the dialog's
    // inputs, whose texts are read only when the action runs.
    dialog->setSaveAction([&appState, id, createdAt, journalId, section, date, kind, title, topics, tasks, responsible,
                           storedTasks, storedResponsible]() -> QCoro::Task<void> {
        const QString now = HuDateUtils::nowUtcIso();
        db::GroupPeriodicRecord r;
        r.id = id;
        r.journalId = journalId;
        r.sectionType = section;
        // A cleared date, whether none or an empty text, becomes today; the dereference is reached
        // only when a value is present.
        r.recordDate = date->value_or(QString()).isEmpty() ? HuDateUtils::todayIso() : **date;
        r.category = *kind;
        r.titleOrParticipants = title->text().trimmed();
        r.topicsOrDescription = topics->toPlainText().trimmed();
        r.tasksOrNotes = (tasks ? tasks->toPlainText() : storedTasks).trimmed();
        r.responsible = (responsible ? responsible->text() : storedResponsible).trimmed();
        // An edited record keeps its creation time. A new one gets the same now as updatedAt, so
        // both stamps start out equal.
        r.createdAt = createdAt.value_or(now);
        r.updatedAt = now;
        auto repo = appState.groupJournalRepository();
        co_await repo->savePeriodicRecord(r);
    });
    fitDialog(dialog, 620);
    const int result = co_await awaitDialog(dialog);
    // A cancelled dialog ends here, with no refresh and no reload.
    if (result != QDialog::Accepted) co_return;
    appState.dataRefreshTick().bump();
    if (self && self->reload_) self->reload_();
}

} // namespace nidora
