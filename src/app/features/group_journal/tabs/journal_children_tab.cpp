/*
 * Shows the children of a group journal as cards and lets an editor add, change or remove their
 * journal entries. A new context is stored and the card list is built again from it, and choosing
 * an educator repeats that build with another filter. The three edits are coroutines: each opens a
 * dialog, hands it a save action that writes through the group journal repository, and waits for
 * the result. After an accepted dialog they bump the application's refresh tick and call the
 * reload callback, so the cards change through a fresh context and not by direct edits. Because
 * the tab can be destroyed while a dialog is open, that last step works from a guarded pointer and
 * a separate reference to the application state.
 */
#include "features/group_journal/tabs/journal_children_tab.h"

#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/chip.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/form_dialog.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/icons.h"
#include "core/widgets/pill.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/segmented_selector.h"
#include "dialog_await.h"
#include "features/group_journal/journal_form_widgets.h"
#include "features/group_journal/logic/journal_child_logic.h"
#include "features/group_journal/logic/journal_texts.h"
#include "features/group_journal/models/journal_vocabulary.h"
#include "features/group_journal/models/json_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

namespace {

// Gives a random UUID as 36 characters, without the braces Qt adds by default.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Builds the birth and adaptation line of a card. With 14 months, mode X and 10 days the second
// half reads "14 hó, <start date> (X, 10 nap)"; with none of the three it shrinks to "<start date>
// (-)".
QString birthLine(const GroupJournalChildView& v) {
    QString line = QStringLiteral("Szül.: ") + v.child.birthPlace.value_or(QStringLiteral("-")) + QStringLiteral(", ") +
                   HuDateUtils::formatHu(v.child.birthDate) + QStringLiteral("  •  Beszoktatás: ");
    if (v.entry.adaptationAgeMonths) line += QString::number(*v.entry.adaptationAgeMonths) + QStringLiteral(" hó, ");
    line += HuDateUtils::formatHu(v.entry.adaptationStartDate) + QStringLiteral(" (") +
            (v.entry.adaptationMode.isEmpty() ? QStringLiteral("-") : v.entry.adaptationMode);
    // The day count sits inside the bracket opened above, so the closing bracket is added after
    // this test whether or not there is a count.
    if (v.entry.adaptationDays)
        line += QStringLiteral(", ") + QString::number(*v.entry.adaptationDays) + QStringLiteral(" nap");
    return line + QLatin1Char(')');
}

// Turns the code list into the JSON text stored in the entry. It starts from an explicit array, so
// an empty list is still written as an array and not as null.
QString codesJson(const QStringList& codes) {
    db::Json array = db::Json::array();
    for (const QString& code : codes) array.push_back(journal_json::utf8(code));
    return journal_json::compact(array);
}

} // namespace

// Builds the fixed frame: the filter header and an empty scroll area. No cards are made here; they
// first appear when setContext runs.
JournalChildrenTab::JournalChildrenTab(AppState& state, Reload reload, QWidget* parent)
    : JournalTab(state, std::move(reload), parent) {
    setObjectName(QStringLiteral("journalChildrenTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(10);
    auto* header = new Card(this);
    auto* row = new QHBoxLayout;
    // The labels start empty because they hold educator names and counts, which rebuild fills in
    // from the context.
    selector_ = new SegmentedSelector({QString(), QString(), QString()}, header);
    selector_->setObjectName(QStringLiteral("childFilter"));
    row->addWidget(selector_);
    row->addStretch(1);
    // The right to edit is read once for this button, while rebuild reads it again for the buttons
    // on the cards.
    if (state_.canEdit()) {
        add_ = new Button(QStringLiteral("person_add"), QStringLiteral("Gyermek hozzáadása a törzsből"),
                          Button::Variant::Filled, header);
        add_->setObjectName(QStringLiteral("addChildButton"));
        row->addWidget(add_);
        connect(add_, &QPushButton::clicked, this, [this] { start(addFromRegister()); });
    }
    header->contentLayout()->addLayout(row);
    layout->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    // The layout is installed on the scroll area's content widget. rebuild and cards reach that
    // widget through list_->parentWidget(), so the layout must stay directly on it.
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 8, 8);
    list_->setSpacing(8);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // The selector index doubles as the slot number: 0 stands for everyone, 1 and 2 for the
    // educators. rebuild compares it directly with educatorSlot, so the order of the segments must
    // not change.
    connect(selector_, &SegmentedSelector::chosen, this, [this](int index) {
        filter_ = index;
        rebuild();
    });
}

// The context is stored before the rebuild because rebuild takes its data from context_ alone.
void JournalChildrenTab::setContext(const JournalContext& context) {
    context_ = context;
    rebuild();
}

// Finds the cards by the object name that rebuild gives them. The search stops at direct children
// of the content widget, so cards must be created with that widget as their parent.
QList<QWidget*> JournalChildrenTab::cards() const {
    QList<QWidget*> out;
    for (QWidget* w :
         list_->parentWidget()->findChildren<QWidget*>(QStringLiteral("childCard"), Qt::FindDirectChildrenOnly))
        out << w;
    return out;
}

// Refreshes the filter labels, then discards the whole list and creates it again from context_ and
// filter_. Nothing is kept from the old cards, so state that must survive has to live in the tab
// itself.
void JournalChildrenTab::rebuild() {
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const db::GroupJournal& journal = context_.journal;
    // A static empty vector lets the reference below bind without a copy when the context has no
    // parts, and the rest of the method then runs as for an empty group.
    static const std::vector<GroupJournalChildView> none;
    const auto& children = context_.parts ? context_.parts->children : none;
    // Index 0 is the total, indexes 1 and 2 the educators. Five children in slots 1, 1, 2, 2 and 0
    // give 5, 2 and 2, so the educator counts need not add up to the total.
    int counts[3] = {int(children.size()), 0, 0};
    // "Mind" holds every child already; a slot outside 1 and 2 is counted there alone.
    for (const auto& v : children)
        if (v.entry.educatorSlot == 1 || v.entry.educatorSlot == 2) ++counts[v.entry.educatorSlot];
    selector_->setLabel(0, QStringLiteral("Mind (%1)").arg(counts[0]));
    selector_->setLabel(1, journal_texts::educatorName(journal, 1) + QStringLiteral(" (%1)").arg(counts[1]));
    selector_->setLabel(2, journal_texts::educatorName(journal, 2) + QStringLiteral(" (%1)").arg(counts[2]));
    selector_->setCurrentIndex(filter_);

    QWidget* content = list_->parentWidget();
    // Painting is off while the list is half built. It is turned on again at the end, so an early
    // return added in between would leave the list frozen.
    content->setUpdatesEnabled(false);
    // takeAt hands over ownership of the layout item, hence the delete below. Items without a
    // widget, such as the trailing stretch, pass through here too.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The old widget is hidden at once because deleteLater keeps it alive, as a child of
            // the content widget, until the event loop runs. The delay also means that a rebuild
            // reached from a card's own signal does not destroy the sender midway.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const bool editor = state_.canEdit();
    int shown = 0;
    for (const GroupJournalChildView& v : children) {
        // Filter 0 lets every child through; otherwise the slot has to match exactly.
        if (filter_ != 0 && v.entry.educatorSlot != filter_) continue;
        ++shown;
        auto* card = new Card(content);
        card->setObjectName(QStringLiteral("childCard"));
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(journal_ui::badge(QString::number(v.entry.orderNumber), card, 34), 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        // Name, pills and codes share a wrapping layout, so a child with many codes takes more
        // rows and does not widen the card.
        auto* top = new FlowLayout(nullptr, 8, 6);
        QString name = v.child.fullName;
        if (!v.entry.nickname.isEmpty()) name += QStringLiteral(" („") + v.entry.nickname + QStringLiteral("”)");
        top->addWidget(plainLabel(name, card, 15, QFont::Bold, c.onSurface));
        if (!v.entry.symbol.isEmpty())
            top->addWidget(new Pill(QStringLiteral("Jele: ") + v.entry.symbol, Pill::Tone::Primary, card));
        top->addWidget(new Pill(journal_texts::educatorName(journal, v.entry.educatorSlot == 1 ? 1 : 2),
                                Pill::Tone::Neutral, card));
        for (const QString& code : v.specialCodes()) {
            auto* pill = new Pill(code, Pill::Tone::Warning, card);
            pill->setToolTip(JournalVocabulary::specialCodeLabel(code));
            top->addWidget(pill);
        }
        lines->addLayout(top);
        QLabel* birth = plainLabel(birthLine(v), card, 13, QFont::Normal, c.onSurfaceVariant);
        birth->setWordWrap(true);
        lines->addWidget(birth);
        QString parents = v.parentContactsSummary();
        // The summary can hold several lines; they are joined with a separator to run on as one
        // paragraph that wraps by width.
        parents.replace(QLatin1Char('\n'), QStringLiteral(" | "));
        QLabel* contacts = plainLabel(QStringLiteral("Szülők: ") + parents + QStringLiteral("  •  Elviheti: ") +
                                          v.authorizedPickupText(),
                                      card, 13, QFont::Normal, c.onSurfaceVariant);
        contacts->setWordWrap(true);
        lines->addWidget(contacts);
        const QString allergies = v.effectiveAllergies();
        if (!allergies.isEmpty()) {
            QLabel* a = plainLabel(QStringLiteral("Allergia / diéta / betegség: ") + allergies, card, 13,
                                   QFont::DemiBold, c.error);
            a->setWordWrap(true);
            lines->addWidget(a);
        }
        row->addLayout(lines, 1);
        if (editor) {
            auto* edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Pedagógiai adatok szerkesztése"), card);
            edit->setObjectName(QStringLiteral("editChild"));
            auto* remove =
                new IconButton(QStringLiteral("delete"), QStringLiteral("Eltávolítás a csoportból"), card, 20, c.error);
            remove->setObjectName(QStringLiteral("removeChild"));
            row->addWidget(edit, 0, Qt::AlignTop);
            row->addWidget(remove, 0, Qt::AlignTop);
            // The view is captured by value. The loop variable refers into context_, which the
            // next setContext replaces, while the button can still be clicked later.
            connect(edit, &QToolButton::clicked, this, [this, v] { start(editEntry(v)); });
            connect(remove, &QToolButton::clicked, this, [this, v] { start(removeEntry(v)); });
        }
        card->contentLayout()->addLayout(row);
        list_->addWidget(card);
    }
    // The count is taken after filtering, so the text also appears when the chosen educator has no
    // children.
    if (shown == 0)
        list_->addWidget(journal_ui::emptyText(QStringLiteral("Még nincs gyermek hozzárendelve ehhez a csoporthoz.\n"
                                                              "Kattints a „Gyermek hozzáadása a törzsből” gombra!"),
                                               content));
    // The stretch keeps a short list at the top. It has to be added on each rebuild because the
    // clearing loop removes it with the cards.
    list_->addStretch(1);
    content->setUpdatesEnabled(true);
}

// Loads the children of the register, offers those that journal_children::candidates picks in view
// of the present entries, and saves the chosen one as a new entry for the selected educator.
QCoro::Task<void> JournalChildrenTab::addFromRegister() {
    // The tab may be gone after any co_await, and with it state_. The guarded pointer tells
    // whether it still exists, and the local reference lets the code reach the application state
    // without going through the tab.
    QPointer<JournalChildrenTab> self(this);
    AppState& appState = state_;
    auto main = state_.nidoraRepository();
    ChildListFilter everyone;
    // The candidates below are pointers into this vector. It is held by a shared pointer, which
    // the save action also captures, so they stay valid while the dialog is in use; the vector
    // must not be changed after they are taken.
    auto all = std::make_shared<std::vector<ChildSummary>>(co_await main->listChildren(everyone));
    if (!self) co_return;
    // The journal and its entries are copied because context_ can be replaced while the dialog is
    // open. The save action then works with the same data as the list on screen.
    const db::GroupJournal journal = context_.journal;
    static const std::vector<GroupJournalChildView> none;
    const std::vector<GroupJournalChildView> inJournal = context_.parts ? context_.parts->children : none;
    const auto candidates = journal_children::candidates(*all, inJournal);

    auto* dialog =
        new FormDialog(QStringLiteral("addChildDialog"), QStringLiteral("Gyermek átemelése a ORMELA törzsből"),
                       QStringLiteral("Hozzáadás"), this);
    dialog->cancelButton()->setText(QStringLiteral("Bezárás"));
    auto* slotRow = new QHBoxLayout;
    slotRow->addWidget(plainLabel(QStringLiteral("Saját kisgyermeknevelő:"), dialog, 14, QFont::DemiBold,
                                  AppTheme::light().colors().onSurface));
    auto* slot = new SegmentedSelector(
        {journal_texts::educatorShortName(journal, 1), journal_texts::educatorShortName(journal, 2)}, dialog);
    slot->setObjectName(QStringLiteral("slotSelector"));
    // The filter preselects the educator. Indexes here start at 0 and slots at 1, so filter 2
    // gives index 1, which the save action turns back into slot 2; the "Mind" filter falls to the
    // first educator.
    slot->setCurrentIndex(filter_ == 2 ? 1 : 0);
    slotRow->addWidget(slot);
    slotRow->addStretch(1);
    dialog->body()->addLayout(slotRow);
    QLineEdit* search = journal_ui::lineEdit(QStringLiteral("searchField"), QString(), QString(), dialog);
    dialog->body()->addWidget(
        journal_ui::labeled(QStringLiteral("Keresés név, TAJ vagy bölcsőde alapján"), search, dialog));
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("candidateList"));
    list->setMinimumHeight(280);
    list->setSpacing(2);
    // Every row has the same two lines: the view need not measure ten thousand rows.
    list->setUniformItemSizes(true);
    // Rows are appended in candidate order, and both the search and the save find the child by row
    // number. Sorting the list or inserting extra rows would pair rows with the wrong children.
    for (const ChildSummary* s : candidates) {
        const QString line = QStringLiteral("Szül.: ") + HuDateUtils::formatHu(s->child.birthDate) +
                             QStringLiteral("  •  ") +
                             s->assignedNurseryName.value_or(QStringLiteral("nincs bölcsőde")) +
                             QStringLiteral("  •  Státusz: ") + s->child.status.value_or(QStringLiteral("-"));
        auto* item = new QListWidgetItem(s->child.fullName + QLatin1Char('\n') + line, list);
        item->setData(Qt::UserRole, s->child.id);
    }
    QLabel* none2 = journal_ui::emptyText(QStringLiteral("Nincs további hozzáadható gyermek a törzsben."), dialog);
    none2->setVisible(candidates.empty());
    dialog->body()->addWidget(list, 1);
    dialog->body()->addWidget(none2);
    // Applies the search by hiding rows and not by removing them, which keeps row numbers equal to
    // candidate indexes. The query is normalized once per change, ahead of the loop.
    auto refilter = [list, none2, candidates, search] {
        const QString query = journal_children::normalizedQuery(search->text());
        int visible = 0;
        for (int i = 0; i < list->count(); ++i) {
            const bool match = journal_children::matchesNormalized(*candidates[std::size_t(i)], query);
            QListWidgetItem* item = list->item(i);
            // The two flags are equal exactly when the row is in the wrong state: hidden though it
            // matches, or shown though it does not. Other rows are left alone, which spares
            // needless view updates on a long list.
            if (item->isHidden() == match) item->setHidden(!match);
            visible += match ? 1 : 0;
        }
        // Drops a selection that the search has hidden, so a child no longer visible cannot be
        // added. Clearing the current item also disables the confirm button through the handler
        // connected below.
        if (list->currentItem() && list->currentItem()->isHidden()) list->setCurrentItem(nullptr);
        // The list and the empty text take turns: one is visible exactly when the other is not.
        none2->setVisible(visible == 0);
        list->setVisible(visible > 0);
    };
    QObject::connect(search, &QLineEdit::textChanged, dialog, refilter);
    refilter();
    dialog->confirmButton()->setEnabled(false);
    QObject::connect(list, &QListWidget::currentItemChanged, dialog,
                     [dialog](QListWidgetItem* item) { dialog->confirmButton()->setEnabled(item != nullptr); });
    // The id is created once per dialog, outside the save action, so running the action again
    // would reuse it and not produce a second id.
    const QString newEntryId = newId();
    // Captures values and dialog widgets but not the tab, so saving does not depend on the tab
    // still being there.
    dialog->setSaveAction(
        [&appState, all, candidates, list, slot, journal, inJournal, newEntryId]() -> QCoro::Task<void> {
            // No current item gives -1, and the range check then ends the action without saving.
            // This also protects the index into candidates.
            const int row = list->currentItem() ? list->currentRow() : -1;
            if (row < 0 || row >= int(candidates.size())) co_return;
            const ChildSummary* chosen = candidates[std::size_t(row)];
            const db::GroupJournalChildrenData entry = journal_children::newEntry(
                *chosen, journal.id, slot->currentIndex() + 1, inJournal, newEntryId, HuDateUtils::nowUtcIso());
            auto repo = appState.groupJournalRepository();
            co_await repo->saveJournalChild(entry);
        });
    // A double click goes through the confirm button and so takes the same save path; click() does
    // nothing while the button is disabled.
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog->confirmButton(), &QPushButton::click);
    fitDialog(dialog, 600);
    search->setFocus();
    const int result = co_await awaitDialog(dialog);
    if (result != QDialog::Accepted) co_return;
    // The refresh tick is bumped even if the tab has been destroyed, since other views may depend
    // on it. The reload callback belongs to the tab and needs the guard.
    appState.dataRefreshTick().bump();
    if (self && self->reload_) self->reload_();
}

// Edits the journal fields of one child; the register data appear as read-only text. The view is
// taken by value so that the coroutine keeps its own copy while the dialog is open and the cards
// may be rebuilt.
QCoro::Task<void> JournalChildrenTab::editEntry(GroupJournalChildView view) {
    QPointer<JournalChildrenTab> self(this);
    AppState& appState = state_;
    const db::GroupJournal journal = context_.journal;
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const db::GroupJournalChildrenData stored = view.entry;

    auto* dialog =
        new FormDialog(QStringLiteral("editChildDialog"), QStringLiteral("Pedagógiai adatok – ") + view.child.fullName,
                       QStringLiteral("Mentés"), this, true);
    QVBoxLayout* body = dialog->body();
    auto* info = new QFrame(dialog);
    info->setObjectName(QStringLiteral("registerInfo"));
    info->setStyleSheet(QStringLiteral("QFrame#registerInfo { background: %1; border-radius: 8px; }")
                            .arg(cssColor(c.surfaceContainer)));
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->addWidget(plainLabel(QStringLiteral("ORMELA törzsből automatikusan átemelve (csak olvasható):"), info,
                                     12, QFont::Bold, c.onSurfaceVariant));
    QString parents = view.parentContactsSummary();
    parents.replace(QLatin1Char('\n'), QStringLiteral(" • "));
    QLabel* infoText = plainLabel(QStringLiteral("Született: ") + view.child.birthPlace.value_or(QStringLiteral("-")) +
                                      QStringLiteral(", ") + HuDateUtils::formatHu(view.child.birthDate) +
                                      QStringLiteral("\nSzülők: ") + parents + QStringLiteral("\nElviheti: ") +
                                      view.authorizedPickupText(),
                                  info, 13, QFont::Normal, c.onSurface);
    infoText->setWordWrap(true);
    infoLayout->addWidget(infoText);
    body->addWidget(info);

    auto* row1 = new QHBoxLayout;
    auto* slot = new QComboBox(dialog);
    slot->setObjectName(QStringLiteral("slotField"));
    slot->addItem(journal_texts::educatorName(journal, 1), 1);
    slot->addItem(journal_texts::educatorName(journal, 2), 2);
    slot->setCurrentIndex(stored.educatorSlot == 2 ? 1 : 0);
    QLineEdit* order =
        journal_ui::digitsEdit(QStringLiteral("orderField"), QString::number(stored.orderNumber), dialog);
    QLineEdit* nickname = journal_ui::lineEdit(QStringLiteral("nicknameField"), stored.nickname, QString(), dialog);
    QLineEdit* symbol = journal_ui::lineEdit(QStringLiteral("symbolField"), stored.symbol,
                                             QStringLiteral("pl. Alma, Napocska"), dialog);
    row1->addWidget(journal_ui::labeled(QStringLiteral("Saját kisgyermeknevelő"), slot, dialog), 2);
    row1->addWidget(journal_ui::labeled(QStringLiteral("Ssz."), order, dialog), 1);
    row1->addWidget(journal_ui::labeled(QStringLiteral("Becenév (opcionális)"), nickname, dialog), 2);
    row1->addWidget(journal_ui::labeled(QStringLiteral("Gyermek jele"), symbol, dialog), 2);
    body->addLayout(row1);
    auto* picks = new FlowLayout(nullptr, 6, 6);
    for (const QString& word : journal_children::symbolPicks()) {
        auto* chip = new Chip(word, dialog);
        // These chips act as plain buttons: a click replaces the text of the symbol field, which
        // can still be edited by hand.
        chip->setCheckable(false);
        QObject::connect(chip, &QPushButton::clicked, symbol, [symbol, word] { symbol->setText(word); });
        picks->addWidget(chip);
    }
    body->addLayout(picks);

    body->addWidget(plainLabel(QStringLiteral("Beszoktatási adatok"), dialog, 15, QFont::Bold, c.onSurface));
    // The dates are shared between the change handlers, which write them, and the save action,
    // which reads them. They start with the stored values, so an untouched field is saved as it
    // was.
    auto startDate = std::make_shared<std::optional<QString>>(stored.adaptationStartDate);
    auto endDate = std::make_shared<std::optional<QString>>(stored.terminationDate);
    QLineEdit* months = journal_ui::digitsEdit(
        QStringLiteral("monthsField"),
        stored.adaptationAgeMonths ? QString::number(*stored.adaptationAgeMonths) : QString(), dialog);
    QLineEdit* days =
        journal_ui::digitsEdit(QStringLiteral("daysField"),
                               stored.adaptationDays ? QString::number(*stored.adaptationDays) : QString(), dialog);
    const std::optional<QString> birth = view.child.birthDate;
    auto* start = new HuDateField(QStringLiteral("Beszoktatás kezdete"), *startDate, {}, dialog);
    start->setObjectName(QStringLiteral("startField"));
    QObject::connect(start, &HuDateField::changed, dialog,
                     [start, startDate, months, birth](const std::optional<QString>& v) {
                         *startDate = v;
                         start->setValue(v);
                         // Choosing a start date overwrites the age in months when it can be
                         // computed from the birth date; otherwise the typed value stays. Saving
                         // reads the text field, so a correction typed afterwards wins.
                         if (const auto m = journal_children::monthsBetween(birth, v))
                             months->setText(QString::number(*m));
                     });
    auto* row2 = new QHBoxLayout;
    row2->addWidget(start, 2, Qt::AlignBottom);
    row2->addWidget(journal_ui::labeled(QStringLiteral("Életkor (hónap)"), months, dialog), 1);
    row2->addWidget(journal_ui::labeled(QStringLiteral("Időtartam (nap)"), days, dialog), 1);
    body->addLayout(row2);

    // An entry without a mode starts with the first one in the list, and saving writes that even
    // if the box is not touched.
    auto mode = std::make_shared<QString>(stored.adaptationMode.isEmpty() ? journal_children::adaptationModes().front()
                                                                          : stored.adaptationMode);
    auto* modeBox = new QComboBox(dialog);
    modeBox->setObjectName(QStringLiteral("modeField"));
    modeBox->addItems(journal_children::adaptationModes());
    const int modeIndex = int(journal_children::adaptationModes().indexOf(*mode));
    // A stored mode missing from the list shows as the last entry: with three modes, indexOf gives
    // -1 and the box goes to index 2. The variable keeps the stored text, so saving without a new
    // choice does not replace it.
    modeBox->setCurrentIndex(modeIndex >= 0 ? modeIndex : int(journal_children::adaptationModes().size()) - 1);
    // activated fires on a choice by the user and not on setCurrentIndex. With
    // currentIndexChanged, a later change of index from code would overwrite the stored text as
    // well.
    QObject::connect(modeBox, &QComboBox::activated, dialog,
                     [modeBox, mode](int index) { *mode = modeBox->itemText(index); });
    body->addWidget(journal_ui::labeled(QStringLiteral("Beszoktatás módja"), modeBox, dialog));

    auto* end = new HuDateField(QStringLiteral("Ellátás megszűnésének ideje"), *endDate, {}, dialog);
    end->setObjectName(QStringLiteral("endField"));
    QObject::connect(end, &HuDateField::changed, dialog, [end, endDate](const std::optional<QString>& v) {
        *endDate = v;
        end->setValue(v);
    });
    QLineEdit* endReason =
        journal_ui::lineEdit(QStringLiteral("endReasonField"), stored.terminationReason, QString(), dialog);
    auto* row3 = new QHBoxLayout;
    row3->addWidget(end, 1, Qt::AlignBottom);
    row3->addWidget(journal_ui::labeled(QStringLiteral("Ellátás megszűnésének oka"), endReason, dialog), 2);
    body->addLayout(row3);
    QLineEdit* allergies =
        journal_ui::lineEdit(QStringLiteral("allergiesField"), stored.allergiesDiet, QString(), dialog);
    body->addWidget(
        journal_ui::labeled(QStringLiteral("Gyógyszer-, étel- és egyéb allergia / diéta"), allergies, dialog));

    body->addWidget(
        plainLabel(QStringLiteral("Kötelező különleges jelölések / kódok:"), dialog, 14, QFont::Bold, c.onSurface));
    // Starts from the codes already on the entry. One that is not in the vocabulary gets no chip,
    // so it stays in the list and is written back on save.
    auto codes = std::make_shared<QStringList>(view.specialCodes());
    auto* codeFlow = new FlowLayout(nullptr, 6, 6);
    for (const QString& code : JournalVocabulary::specialCodes()) {
        auto* chip = new Chip(code, dialog);
        chip->setObjectName(QStringLiteral("code_") + code);
        chip->setToolTip(JournalVocabulary::specialCodeLabel(code));
        chip->setChecked(codes->contains(code));
        // Connected after setChecked, so setting the initial state does not run the handler.
        // Removing before appending prevents duplicates and moves a code switched on again to the
        // end: A, B becomes B, A after A is switched off and on.
        QObject::connect(chip, &QPushButton::toggled, dialog, [codes, code](bool on) {
            codes->removeAll(code);
            if (on) codes->append(code);
        });
        codeFlow->addWidget(chip);
    }
    body->addLayout(codeFlow);
    QLineEdit* notes = journal_ui::lineEdit(QStringLiteral("notesField"), stored.specialNotes, QString(), dialog);
    body->addWidget(journal_ui::labeled(QStringLiteral("Egyéb megjegyzés a 7. oszlopba"), notes, dialog));

    // Collects the fields at the moment of saving and, like the other save actions, does not
    // capture the tab.
    dialog->setSaveAction([&appState, stored, slot, order, nickname, symbol, months, days, startDate, endDate, mode,
                           endReason, allergies, codes, notes]() -> QCoro::Task<void> {
        // Starting from the stored entry keeps the values that have no field in this dialog, its
        // id among them.
        db::GroupJournalChildrenData e = stored;
        e.educatorSlot = slot->currentData().toLongLong() == 2 ? 2 : 1;
        // The order number is required, so text that does not parse falls back to the stored
        // number. The months and days below are optional and become absent in the same case.
        e.orderNumber = journal_children::parseWhole(order->text()).value_or(stored.orderNumber);
        e.nickname = nickname->text().trimmed();
        e.symbol = symbol->text().trimmed();
        e.adaptationAgeMonths = journal_children::parseWhole(months->text());
        e.adaptationDays = journal_children::parseWhole(days->text());
        e.adaptationStartDate = *startDate;
        e.terminationDate = *endDate;
        e.adaptationMode = *mode;
        e.terminationReason = endReason->text().trimmed();
        e.allergiesDiet = allergies->text().trimmed();
        e.specialCodesJson = codesJson(*codes);
        e.specialNotes = notes->text().trimmed();
        e.updatedAt = HuDateUtils::nowUtcIso();
        auto repo = appState.groupJournalRepository();
        co_await repo->saveJournalChild(e);
    });
    dialog->resize(720, 640);
    const int result = co_await awaitDialog(dialog);
    if (result != QDialog::Accepted) co_return;
    appState.dataRefreshTick().bump();
    if (self && self->reload_) self->reload_();
}

// Asks for confirmation and then removes the child's entry from this journal by the entry id, not
// the child's id.
QCoro::Task<void> JournalChildrenTab::removeEntry(GroupJournalChildView view) {
    QPointer<JournalChildrenTab> self(this);
    AppState& appState = state_;
    auto* dialog =
        new FormDialog(QStringLiteral("removeChildDialog"), QStringLiteral("Gyermek eltávolítása a csoportból"),
                       QStringLiteral("Eltávolítás"), this);
    dialog->setDestructive(true);
    QLabel* question = plainLabel(QStringLiteral("Eltávolítod \"") + view.child.fullName +
                                      QStringLiteral("\" gyermeket ebből a csoportnaplóból?\n(A gyermek törzsadatai a "
                                                     "ORMELA rendszerben természetesen megmaradnak.)"),
                                  dialog, 14, QFont::Normal, AppTheme::light().colors().onSurface);
    question->setWordWrap(true);
    dialog->body()->addWidget(question);
    // The id is copied out so the save action carries just this string and not the whole view.
    const QString entryId = view.entry.id;
    dialog->setSaveAction([&appState, entryId]() -> QCoro::Task<void> {
        auto repo = appState.groupJournalRepository();
        co_await repo->removeJournalChild(entryId);
    });
    fitDialog(dialog, 460);
    const int result = co_await awaitDialog(dialog);
    if (result != QDialog::Accepted) co_return;
    appState.dataRefreshTick().bump();
    if (self && self->reload_) self->reload_();
}

} // namespace nidora
