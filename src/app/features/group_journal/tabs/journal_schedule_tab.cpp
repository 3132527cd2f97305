/*
 * Shows a group's daily schedules as cards and edits them in a dialog. setContext stores the
 * journal with its parts and rebuilds the cards from them; the buttons on a card start the
 * coroutines openEditor and remove, which write through the repository held by the app state.
 * After a write both bump the data refresh tick and call the reload callback, and neither patches
 * the cards itself. A schedule's rows are kept as encoded text in rowsJson, decoded for the card
 * and for the form and encoded again on save.
 */
#include "features/group_journal/tabs/journal_schedule_tab.h"

#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/form_dialog.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "dialog_await.h"
#include "features/group_journal/journal_form_widgets.h"
#include "features/group_journal/models/journal_vocabulary.h"

#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

namespace {

// Empties a layout and the layouts nested in it. Widgets are hidden at once but destroyed through
// deleteLater, so a button whose signal handler is still on the stack is not destroyed under it. A
// spacer has neither widget nor layout, so only its item is deleted.
void clearLayout(QLayout* layout) {
    // takeAt hands the item over to the caller, who must delete it, and returns null once the
    // layout is empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // For a nested layout the item is the layout itself, so its contents must be cleared
        // before the delete below.
        if (QLayout* l = item->layout()) clearLayout(l);
        delete item;
    }
}

// The two fields of one form row. The pointers turn null when the row's widget is destroyed,
// because the entry itself stays in the list after the row is removed.
struct RowEdit {
    QPointer<QLineEdit> time;
    QPointer<QLineEdit> activity;
};

} // namespace

// Starting rows for a new seasonal schedule, covering 06:30 to 17:00 without a gap. openEditor
// copies them into editable fields, so they are only a proposal and reach the database through a
// save.
std::vector<ScheduleRowItem> JournalScheduleTab::seasonalTemplate() {
    return {
        {QStringLiteral("06:30 – 08:30"), QStringLiteral("Érkezés, fogadás, szabad játék, folyamatos reggeli")},
        {QStringLiteral("08:30 – 09:30"), QStringLiteral("Szabad játék a csoportszobában, egyéni kezdeményezések")},
        {QStringLiteral("09:30 – 10:00"), QStringLiteral("Gondozási műveletek, tízórai (gyümölcs, folyadék)")},
        {QStringLiteral("10:00 – 11:15"), QStringLiteral("Szabad játék a kertben / udvaron, levegőzés")},
        {QStringLiteral("11:15 – 12:15"), QStringLiteral("Készülődés az ebédhez, gondozás, ebéd")},
        {QStringLiteral("12:15 – 14:45"), QStringLiteral("Pihenés, délutáni alvás")},
        {QStringLiteral("14:45 – 15:30"), QStringLiteral("Ébredés, gondozás, uzsonna")},
        {QStringLiteral("15:30 – 17:00"),
         QStringLiteral("Délutáni szabad játék, hazamenetel, tájékoztatás a szülőknek")},
    };
}

// Starting rows for a new schedule of the infant kind, used by openEditor in the same way as the
// seasonal ones. The time ranges are plain text here too; this code neither parses nor sorts them,
// so the list order is the display order.
std::vector<ScheduleRowItem> JournalScheduleTab::infantTemplate() {
    return {
        {QStringLiteral("07:00 – 08:30"), QStringLiteral("Érkezés, egyéni igény szerinti táplálás, nyugodt ébrenlét")},
        {QStringLiteral("08:30 – 09:30"),
         QStringLiteral("Szabad mozgás biztonságos szőnyegen, délelőtti rövid pihenés")},
        {QStringLiteral("09:30 – 10:15"),
         QStringLiteral("Pelenkázás, tízórai (püré / anyatej / tápszer), levegőzés babakocsiban")},
        {QStringLiteral("11:15 – 12:00"), QStringLiteral("Ebéd saját ritmusban, nyugodt gondozás")},
        {QStringLiteral("12:00 – 14:30"), QStringLiteral("Délutáni alvás egyéni igényekhez igazítva")},
        {QStringLiteral("14:30 – 16:30"), QStringLiteral("Ébredés, pelenkázás, uzsonna, szabad mozgás és hazamenetel")},
    };
}

// Builds the heading from the schedule's kind, with year and months in brackets. A season "tavasz"
// with year "2025" and months "március–május" gives "Tavasz napirend (2025 március–május)". The
// infant kind ignores the season and adds the child's name when there is one.
QString JournalScheduleTab::cardTitle(const db::GroupSchedule& s) {
    const QString labels = QStringLiteral(" (") + s.yearLabel + QLatin1Char(' ') + s.monthsLabel + QLatin1Char(')');
    if (s.isInfantTemplate) {
        QString title = QStringLiteral("12 hónapnál fiatalabb egyéni napirend");
        if (!s.childName.isEmpty()) title += QStringLiteral(" – ") + s.childName;
        return title + labels;
    }
    QString season = s.season;
    // Works on a local copy, so the stored season keeps its case; the check guards the access to
    // the first character of an empty text.
    if (!season.isEmpty()) season[0] = season[0].toUpper();
    return season + QStringLiteral(" napirend") + labels;
}

// Builds the fixed frame: the header card and an empty scroll area. No schedule is shown until
// setContext supplies a context.
JournalScheduleTab::JournalScheduleTab(AppState& state, Reload reload, QWidget* parent)
    : JournalTab(state, std::move(reload), parent) {
    setObjectName(QStringLiteral("journalScheduleTab"));
    const ColorScheme& c = AppTheme::light().colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(10);
    auto* header = new Card(this);
    auto* row = new QHBoxLayout;
    QLabel* title =
        plainLabel(QStringLiteral("III. A gyermekek napirendje (évszakonként és 12 hó alatti egyéni sablonnal)"),
                   header, 16, QFont::Bold, c.onSurface);
    title->setWordWrap(true);
    row->addWidget(title, 1);
    // The permission is read once here, so for a user who may not edit, both button pointers stay
    // null for the tab's whole life. The card buttons are decided anew in each rebuild.
    if (state_.canEdit()) {
        infant_ = new Button(QStringLiteral("child_care"), QStringLiteral("Új <12 hó egyéni napirend"),
                             Button::Variant::Outlined, header);
        infant_->setObjectName(QStringLiteral("newInfantButton"));
        seasonal_ =
            new Button(QStringLiteral("add"), QStringLiteral("Új évszakos napirend"), Button::Variant::Filled, header);
        seasonal_->setObjectName(QStringLiteral("newSeasonalButton"));
        row->addWidget(infant_);
        row->addWidget(seasonal_);
        // An empty record means a new schedule; the flag then picks the infant kind, and the
        // button below picks the seasonal one.
        connect(infant_, &QPushButton::clicked, this, [this] { start(openEditor(std::nullopt, true)); });
        connect(seasonal_, &QPushButton::clicked, this, [this] { start(openEditor(std::nullopt, false)); });
    }
    header->contentLayout()->addLayout(row);
    layout->addWidget(header);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    // list_ is the layout of the scrolled widget, so list_->parentWidget() is how cards() and
    // rebuild() get back to that widget.
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 8, 8);
    list_->setSpacing(10);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
}

// Replaces the whole context and redraws everything from it. The parts may be null, which rebuild
// shows as the empty hint.
void JournalScheduleTab::setContext(const JournalContext& context) {
    context_ = context;
    rebuild();
}

// Finds the cards by object name among the direct children of the scrolled widget, so the name
// must match the one set in rebuild. The hint shown for an empty list is not among them.
QList<QWidget*> JournalScheduleTab::cards() const {
    return list_->parentWidget()->findChildren<QWidget*>(QStringLiteral("scheduleCard"), Qt::FindDirectChildrenOnly);
}

// Throws the old cards away and creates one for each schedule, in the order of the context.
// Painting is switched off meanwhile, so half-built states never reach the screen.
void JournalScheduleTab::rebuild() {
    const ColorScheme& c = AppTheme::light().colors();
    QWidget* content = list_->parentWidget();
    content->setUpdatesEnabled(false);
    clearLayout(list_);
    const bool editor = state_.canEdit();
    const bool any = context_.parts && !context_.parts->schedules.empty();
    if (any)
        for (const db::GroupSchedule& s : context_.parts->schedules) {
            auto* card = new Card(content);
            card->setObjectName(QStringLiteral("scheduleCard"));
            auto* head = new QHBoxLayout;
            auto* icon = new QLabel(card);
            icon->setPixmap(
                Icons::pixmap(s.isInfantTemplate ? QStringLiteral("child_care") : QStringLiteral("schedule"), 22,
                              c.primary, devicePixelRatioF()));
            head->addWidget(icon);
            QLabel* title = plainLabel(cardTitle(s), card, 15, QFont::Bold, c.onSurface);
            title->setObjectName(QStringLiteral("scheduleTitle"));
            title->setWordWrap(true);
            head->addWidget(title, 1);
            if (editor) {
                auto* edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Szerkesztés"), card);
                edit->setObjectName(QStringLiteral("editSchedule"));
                auto* remove = new IconButton(QStringLiteral("delete"), QStringLiteral("Törlés"), card, 20, c.error);
                remove->setObjectName(QStringLiteral("deleteSchedule"));
                // The handler keeps its own copy of the record, so it does not depend on the
                // context's list, which a later setContext can replace.
                connect(edit, &QToolButton::clicked, this, [this, s] { start(openEditor(s)); });
                const QString id = s.id;
                // The explicit this is needed because the local button variable hides the method
                // of the same name.
                connect(remove, &QToolButton::clicked, this, [this, id] { start(this->remove(id)); });
                head->addWidget(edit);
                head->addWidget(remove);
            }
            card->contentLayout()->addLayout(head);
            const auto rows = ScheduleRowItem::decodeList(s.rowsJson);
            // A schedule without rows shows its heading alone, without a dividing line under it.
            if (!rows.empty()) {
                auto* divider = new QFrame(card);
                divider->setFrameShape(QFrame::HLine);
                divider->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.outlineVariant)));
                card->contentLayout()->addWidget(divider);
            }
            for (const ScheduleRowItem& r : rows) {
                auto* line = new QHBoxLayout;
                QLabel* time = plainLabel(r.timeRange, card, 13, QFont::Bold, c.onSurface);
                // The fixed width makes the activities start at the same column in every row.
                time->setFixedWidth(130);
                line->addWidget(time, 0, Qt::AlignTop);
                QLabel* activity = plainLabel(r.activity, card, 13, QFont::Normal, c.onSurface);
                activity->setWordWrap(true);
                line->addWidget(activity, 1);
                card->contentLayout()->addLayout(line);
            }
            list_->addWidget(card);
        }
    else
        list_->addWidget(journal_ui::emptyText(QStringLiteral("Még nincs rögzített napirend. Kattints az „Új évszakos "
                                                              "napirend” gombra az előre kitöltött bölcsődei sablon "
                                                              "betöltéséhez!"),
                                               content));
    // Takes up the spare height, so that a few cards stay at the top at their natural size instead
    // of being stretched.
    list_->addStretch(1);
    content->setUpdatesEnabled(true);
}

// Deletes one schedule and then asks for fresh data. The id is taken by value because the
// coroutine's frame must own it across the suspension.
QCoro::Task<void> JournalScheduleTab::remove(QString scheduleId) {
    if (!state_.canEdit()) co_return;
    // The tab can be destroyed while the deletion is awaited. The guarded pointer detects that,
    // and the separate reference to the app state allows the refresh without going through the
    // tab.
    QPointer<JournalScheduleTab> self(this);
    AppState& appState = state_;
    auto repo = state_.groupJournalRepository();
    co_await repo->deleteSchedule(scheduleId);
    // Bumped only after the deletion has finished, so that whoever reads again on the tick finds
    // the schedule gone. It happens even if the tab no longer exists.
    appState.dataRefreshTick().bump();
    if (self && self->reload_) self->reload_();
}

// Edits the given schedule or creates a new one. The fields are built first, the save action then
// gathers and writes them, and the code after the awaited dialog only refreshes. Cancelling leaves
// the stored data and the cards as they were.
QCoro::Task<void> JournalScheduleTab::openEditor(std::optional<db::GroupSchedule> existing, bool infantKind) {
    QPointer<JournalScheduleTab> self(this);
    AppState& appState = state_;
    const ColorScheme& c = AppTheme::light().colors();
    // A stored schedule keeps its kind; the argument counts only for a new one.
    const bool infant = existing ? existing->isInfantTemplate : infantKind;
    const QString journalId = context_.journal.id;
    // Gives the child list below something empty to refer to when the context has no parts.
    static const std::vector<GroupJournalChildView> none;
    const auto& children = context_.parts ? context_.parts->children : none;

    // This value and the two below are shared: the selection handlers write them and the save
    // action reads them, so both must hold the same object and not copies.
    auto season = std::make_shared<QString>(
        existing ? existing->season
                 : (infant ? JournalVocabulary::individualSeason() : JournalVocabulary::defaultSeason()));
    auto childId = std::make_shared<std::optional<QString>>(existing ? existing->childId : std::nullopt);
    auto childName = std::make_shared<QString>(existing ? existing->childName : QString());
    const QString title =
        infant ? QStringLiteral("12 hónapnál fiatalabb gyermek egyéni napirendje")
               : (existing ? QStringLiteral("Napirend szerkesztése") : QStringLiteral("Új évszakos napirend"));
    auto* dialog =
        new FormDialog(QStringLiteral("scheduleDialog"), title, QStringLiteral("Napirend mentése"), this, true);

    auto* first = new QHBoxLayout;
    if (infant) {
        auto* child = new QComboBox(dialog);
        child->setObjectName(QStringLiteral("childField"));
        // The entry at index 0 carries no id and stands for a schedule that belongs to no
        // particular child.
        child->addItem(QStringLiteral("– Általános <12 hó sablon –"));
        int current = 0;
        for (const auto& v : children) {
            child->addItem(v.child.fullName, v.child.id);
            // The item just added is the last one, so with the general entry and two children the
            // count is 3 and the second child has index 2.
            if (childId->has_value() && **childId == v.child.id) current = child->count() - 1;
        }
        child->setCurrentIndex(current);
        // activated is emitted for a choice of the user only, so the setCurrentIndex above does
        // not change the shared id and name.
        QObject::connect(child, &QComboBox::activated, dialog, [child, childId, childName](int index) {
            if (index <= 0) {
                childId->reset();
                childName->clear();
            } else {
                *childId = child->itemData(index).toString();
                *childName = child->itemText(index);
            }
        });
        first->addWidget(journal_ui::labeled(QStringLiteral("Gyermek (12 hó alatti)"), child, dialog), 2);
    } else {
        auto* seasonBox = new QComboBox(dialog);
        seasonBox->setObjectName(QStringLiteral("seasonField"));
        seasonBox->addItems(JournalVocabulary::seasons());
        const int index = int(JournalVocabulary::seasons().indexOf(*season));
        // indexOf gives -1 for a season that is not in the vocabulary, and the box then shows its
        // first entry.
        seasonBox->setCurrentIndex(index >= 0 ? index : 0);
        QObject::connect(seasonBox, &QComboBox::activated, dialog,
                         [seasonBox, season](int i) { *season = seasonBox->itemText(i); });
        first->addWidget(journal_ui::labeled(QStringLiteral("Évszak"), seasonBox, dialog), 1);
    }
    QLineEdit* year = journal_ui::lineEdit(
        QStringLiteral("yearField"), existing ? existing->yearLabel : QString::number(QDate::currentDate().year()),
        QString(), dialog);
    QLineEdit* months = journal_ui::lineEdit(
        QStringLiteral("monthsField"),
        existing ? existing->monthsLabel
                 : (infant ? QStringLiteral("egyéni ritmus") : QStringLiteral("szeptember–november")),
        QStringLiteral("pl. szeptember–november"), dialog);
    first->addWidget(journal_ui::labeled(QStringLiteral("Év"), year, dialog), 1);
    first->addWidget(journal_ui::labeled(QStringLiteral("Kezdő–záró hónap"), months, dialog), 2);
    dialog->body()->addLayout(first);

    auto* rowsHead = new QHBoxLayout;
    rowsHead->addWidget(
        plainLabel(QStringLiteral("Időkeretek és tevékenységek:"), dialog, 14, QFont::Bold, c.onSurface), 1);
    auto* addRow = new Button(QStringLiteral("add"), QStringLiteral("Új sor"), Button::Variant::Text, dialog);
    addRow->setObjectName(QStringLiteral("addRowButton"));
    rowsHead->addWidget(addRow);
    dialog->body()->addLayout(rowsHead);
    auto* rowsBox = new QWidget(dialog);
    auto* rowsLayout = new QVBoxLayout(rowsBox);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(6);
    dialog->body()->addWidget(rowsBox);
    dialog->body()->addStretch(1);

    auto edits = std::make_shared<std::vector<RowEdit>>();
    // Appends one row to the form, for the starting rows as well as for the add button. Copies of
    // this lambda share the same list through the shared pointer, so all rows end up in one place
    // in display order.
    auto add = [rowsBox, rowsLayout, edits, c](const ScheduleRowItem& item) {
        auto* line = new QWidget(rowsBox);
        line->setObjectName(QStringLiteral("scheduleRow"));
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 0, 0, 0);
        QLineEdit* time = journal_ui::lineEdit(QStringLiteral("timeRange"), item.timeRange,
                                               QStringLiteral("Óra:perc – óra:perc"), line);
        time->setFixedWidth(150);
        QLineEdit* activity = journal_ui::lineEdit(QStringLiteral("activity"), item.activity,
                                                   QStringLiteral("Tevékenység leírása"), line);
        auto* drop =
            new IconButton(QStringLiteral("remove_circle_outline"), QStringLiteral("Sor törlése"), line, 20, c.error);
        drop->setObjectName(QStringLiteral("removeRow"));
        l->addWidget(time);
        l->addWidget(activity, 1);
        l->addWidget(drop);
        rowsLayout->addWidget(line);
        edits->push_back({time, activity});
        QObject::connect(drop, &QToolButton::clicked, line, [line] {
            // The mark is needed because deleteLater keeps the fields alive for a while: a save in
            // that interval would otherwise still find them and store the removed row.
            line->setProperty("removed", true);
            line->hide();
            line->deleteLater();
        });
    };
    // The templates apply to new schedules only; a stored schedule without rows opens with none.
    const auto startRows = existing ? ScheduleRowItem::decodeList(existing->rowsJson)
                                    : (infant ? JournalScheduleTab::infantTemplate() : seasonalTemplate());
    for (const auto& r : startRows) add(r);
    QObject::connect(addRow, &QPushButton::clicked, dialog, [add] {
        add({QStringLiteral("00:00 – 00:00"), QString()});
    });

    // Chosen once, outside the save action, so that each run of the action writes under the same
    // id.
    const QString id = existing ? existing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::optional<QString> createdAt = existing ? std::optional<QString>(existing->createdAt) : std::nullopt;
    // Captures the app state and not the tab. Every capture is read before the single co_await, so
    // the suspended coroutine works on its own local record and not on the lambda's members or the
    // dialog's fields.
    dialog->setSaveAction([&appState, edits, season, childId, childName, year, months, id, createdAt, journalId,
                           infant]() -> QCoro::Task<void> {
        std::vector<ScheduleRowItem> rows;
        for (const RowEdit& e : *edits) {
            // Skips rows already destroyed as well as rows that are removed but still waiting for
            // their deletion.
            if (!e.time || !e.activity || e.time->parentWidget()->property("removed").toBool()) continue;
            const QString time = e.time->text().trimmed();
            const QString activity = e.activity->text().trimmed();
            // Only a row with both fields blank is dropped; "12:00 – 13:00" without an activity is
            // kept.
            if (time.isEmpty() && activity.isEmpty()) continue;
            rows.push_back({time, activity});
        }
        const QString now = HuDateUtils::nowUtcIso();
        db::GroupSchedule s;
        s.id = id;
        s.journalId = journalId;
        // Keeps the record consistent with its kind: the infant kind has the fixed individual
        // season, and a seasonal schedule never carries a child's id or name.
        s.season = infant ? JournalVocabulary::individualSeason() : *season;
        s.yearLabel = year->text().trimmed();
        s.monthsLabel = months->text().trimmed();
        s.isInfantTemplate = infant;
        s.childId = infant ? *childId : std::nullopt;
        s.childName = infant ? childName->trimmed() : QString();
        s.rowsJson = ScheduleRowItem::encodeList(rows);
        // An edit keeps the first creation time; a new schedule gets the same moment for both
        // stamps.
        s.createdAt = createdAt.value_or(now);
        s.updatedAt = now;
        auto repo = appState.groupJournalRepository();
        co_await repo->saveSchedule(s);
    });
    dialog->resize(760, 620);
    const int result = co_await awaitDialog(dialog);
    if (result != QDialog::Accepted) co_return;
    // As in remove, the tick is bumped through the separate reference, and the reload runs only if
    // the tab has survived the dialog.
    appState.dataRefreshTick().bump();
    if (self && self->reload_) self->reload_();
}

} // namespace nidora
