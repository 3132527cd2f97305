/*
 * Binds one scrolling form to the group journal record: the constructor builds the widgets and
 * registers a getter and a setter for each in editors_, indexed by cover_form's Field.
 * setContext() writes a journal into the form through the setters; save() reads the form back
 * through the getters, stores the record and logs it. The id, timestamp and values last copied
 * from the store decide whether a new context refills the form, is merged with unsaved edits or is
 * ignored. values() and setValues() walk the whole table, so each Field needs its editor before
 * either runs.
 */
#include "features/group_journal/tabs/journal_cover_tab.h"

#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "features/group_journal/journal_form_widgets.h"
#include "features/group_journal/journal_task.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nidora {

using namespace cover_form;

// Viewers get the same form with disabled inputs and without save buttons, so saveTop_ and
// saveBottom_ stay null for them and are checked for null where they are used. The fields stay
// unfilled until setContext() brings a journal.
JournalCoverTab::JournalCoverTab(AppState& state, Reload reload, QWidget* parent)
    : JournalTab(state, std::move(reload), parent) {
    setObjectName(QStringLiteral("journalCoverTab"));
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    const bool editor = state_.canEdit();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 4, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 8, 8);
    layout->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Creates a text field, registers it under f and returns it, so a call can sit inside a layout
    // expression. The stored closures copy the pointer e because they outlive this call. The
    // getter returns text even for an empty field: a cleared field reads as an empty string, not
    // as nullopt.
    auto line = [&](Field f, const QString& objectName, const QString& hint, QWidget* parent) {
        QLineEdit* e = journal_ui::lineEdit(objectName, QString(), hint, parent);
        e->setEnabled(editor);
        editors_[f] = {e, [e] { return std::optional<QString>(e->text()); },
                       [e](const std::optional<QString>& v) {
                           e->setText(v.value_or(QString()));
                           e->setCursorPosition(0);
                       }};
        return e;
    };
    auto multi = [&](Field f, const QString& objectName, int lines, QWidget* parent) {
        QPlainTextEdit* e = journal_ui::multiLine(objectName, QString(), QString(), lines, parent);
        e->setEnabled(editor);
        editors_[f] = {e, [e] { return std::optional<QString>(e->toPlainText()); },
                       [e](const std::optional<QString>& v) { e->setPlainText(v.value_or(QString())); }};
        return e;
    };
    // The date sits beside the widget in an optional that the signal handler, getter and setter
    // share, and the shared_ptr keeps it alive as long as one of them exists. Unlike the text
    // fields, this getter can return nullopt, which stands for no date.
    auto date = [&](Field f, const QString& label, QWidget* parent) {
        auto value = std::make_shared<std::optional<QString>>();
        auto* field = new HuDateField(label, std::nullopt, {}, parent);
        field->setObjectName(QStringLiteral("date%1").arg(int(f)));
        // A viewer's date fields take no change at all.
        if (editor)
            connect(field, &HuDateField::changed, this, [field, value](const std::optional<QString>& v) {
                *value = v;
                field->setValue(v);
            });
        editors_[f] = {field, [value] { return *value; },
                       [field, value](const std::optional<QString>& v) {
                           *value = v;
                           field->setValue(v);
                       }};
        return field;
    };
    // Items share the width by stretch factor: 2, 2 and 1 give about two fifths, two fifths and
    // one fifth. Bottom alignment keeps the inputs on one line when a label above one of them is
    // taller.
    auto row = [](std::initializer_list<std::pair<QWidget*, int>> items) {
        auto* r = new QHBoxLayout;
        r->setSpacing(12);
        for (const auto& [w, stretch] : items) r->addWidget(w, stretch, Qt::AlignBottom);
        return r;
    };
    using journal_ui::labeled;

    // Opening card.
    auto* opening = new Card(content);
    auto* heading = new QHBoxLayout;
    auto* book = new QLabel(opening);
    book->setPixmap(Icons::pixmap(QStringLiteral("menu_book"), 22, c.primary, devicePixelRatioF()));
    heading->addWidget(book);
    heading->addWidget(plainLabel(QStringLiteral("Nyitó oldal – Csoport, személyi állomány és hitelesítés"), opening,
                                  16, QFont::Bold, c.onSurface),
                       1);
    if (editor) {
        saveTop_ =
            new Button(QStringLiteral("save"), QStringLiteral("Összes mentése"), Button::Variant::Filled, opening);
        saveTop_->setObjectName(QStringLiteral("saveAllButton"));
        heading->addWidget(saveTop_);
    }
    opening->contentLayout()->addLayout(heading);
    nursery_ = new QComboBox(opening);
    nursery_->setObjectName(QStringLiteral("nurseryField"));
    nursery_->setEnabled(editor);
    // activated comes only from a choice by the user, so the refills in refreshNurseries() cannot
    // overwrite nurseryId_. Index 0 is the placeholder and means no nursery.
    connect(nursery_, &QComboBox::activated, this, [this](int index) {
        nurseryId_ = index > 0 ? std::optional<QString>(nursery_->itemData(index).toString()) : std::nullopt;
    });
    // Reads and writes nurseryId_ rather than the box, because the box can show the placeholder
    // while an id absent from the list is still held. The setter refreshes the box to select the
    // new id.
    editors_[NurseryId] = {nursery_, [this] { return nurseryId_; },
                           [this](const std::optional<QString>& v) {
                               nurseryId_ = v;
                               refreshNurseries();
                           }};
    opening->contentLayout()->addLayout(row(
        {{labeled(QStringLiteral("Bölcsőde (bélyegzőadat)"), nursery_, opening), 2},
         {labeled(QStringLiteral("Gyermekcsoport neve *"),
                  line(GroupName, QStringLiteral("groupName"), QStringLiteral("pl. Micimackó csoport"), opening),
                  opening),
          2},
         {labeled(QStringLiteral("Nevelési év *"),
                  line(AcademicYear, QStringLiteral("academicYear"), QStringLiteral("2026/2027"), opening), opening),
          1}}));
    auto* mini = new QCheckBox(QStringLiteral("Mini bölcsőde mód"), opening);
    mini->setObjectName(QStringLiteral("miniNursery"));
    mini->setEnabled(editor);
    // The flag travels as the text "1" or "0" to fit the common optional string type. Whatever is
    // not "1" unchecks the box, nullopt included.
    editors_[IsMiniNursery] = {mini, [mini] { return std::optional<QString>(mini->isChecked() ? "1" : "0"); },
                               [mini](const std::optional<QString>& v) { mini->setChecked(v == QStringLiteral("1")); }};
    opening->contentLayout()->addWidget(mini);
    QLabel* miniHint =
        plainLabel(QStringLiteral("Bekapcsolva a VI. fejezet „Kisgyermeknevelői önreflexió” nézetre vált."), opening,
                   12, QFont::Normal, c.onSurfaceVariant);
    miniHint->setContentsMargins(26, 0, 0, 0);
    opening->contentLayout()->addWidget(miniHint);
    auto* divider = new QFrame(opening);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.outlineVariant)));
    opening->contentLayout()->addWidget(divider);
    opening->contentLayout()->addLayout(
        row({{labeled(QStringLiteral("1. kisgyermeknevelő neve"),
                      line(Educator1Name, QStringLiteral("educator1"), {}, opening), opening),
              1},
             {labeled(QStringLiteral("2. kisgyermeknevelő neve"),
                      line(Educator2Name, QStringLiteral("educator2"), {}, opening), opening),
              1},
             {labeled(QStringLiteral("Bölcsődei dajka neve"), line(NannyName, QStringLiteral("nanny"), {}, opening),
                      opening),
              1},
             {labeled(QStringLiteral("Bölcsődevezető (aláírásblokkhoz)"),
                      line(DirectorName, QStringLiteral("director"), {}, opening), opening),
              1}}));
    QLineEdit* pages = line(ClosedPageCount, QStringLiteral("pageCount"), {}, opening);
    pages->setInputMethodHints(Qt::ImhDigitsOnly);
    opening->contentLayout()->addLayout(
        row({{labeled(QStringLiteral("Megnyitás helyszíne"),
                      line(OpenedPlace, QStringLiteral("openedPlace"), {}, opening), opening),
              2},
             {date(OpenedDate, QStringLiteral("Megnyitás dátuma"), opening), 2},
             {labeled(QStringLiteral("Lezárás helyszíne"),
                      line(ClosedPlace, QStringLiteral("closedPlace"), {}, opening), opening),
              2},
             {date(ClosedDate, QStringLiteral("Lezárás dátuma"), opening), 2},
             {labeled(QStringLiteral("Oldalszám"), pages, opening), 1}}));
    layout->addWidget(opening);

    // IV. start-up conversation.
    auto* startup = new Card(QStringLiteral("IV. Csoportindító beszélgetés"), content);
    startup->contentLayout()->addLayout(
        row({{date(StartupDate, QStringLiteral("Beszélgetés dátuma"), startup), 1},
             {labeled(QStringLiteral("Résztvevők (kisgyermeknevelők, dajka)"),
                      line(StartupParticipants, QStringLiteral("participants"), {}, startup), startup),
              3}}));
    startup->contentLayout()->addWidget(labeled(QStringLiteral("Életkori és egyéni sajátosságok (helyzetelemzés)"),
                                                multi(StartupAgeTraits, QStringLiteral("ageTraits"), 3, startup),
                                                startup));
    startup->contentLayout()->addWidget(labeled(QStringLiteral("Tárgyi feltételek és csoportszoba-elrendezés"),
                                                multi(StartupEnvironment, QStringLiteral("environment"), 3, startup),
                                                startup));
    startup->contentLayout()->addLayout(
        row({{labeled(QStringLiteral("Beszoktatási terv"),
                      multi(StartupAdaptationPlan, QStringLiteral("adaptationPlan"), 3, startup), startup),
              1},
             {labeled(QStringLiteral("Családlátogatási terv"),
                      multi(StartupHomeVisitPlan, QStringLiteral("homeVisitPlan"), 3, startup), startup),
              1}}));
    layout->addWidget(startup);

    // IX. closing summary.
    auto* closing = new Card(content);
    auto* closingHead = new QHBoxLayout;
    closingHead->addWidget(plainLabel(QStringLiteral("IX. Záró összefoglaló (nevelési év végi értékelés)"), closing, 16,
                                      QFont::Bold, c.onSurface),
                           1);
    HuDateField* closingDate = date(ClosingDate, QStringLiteral("Értékelés dátuma"), closing);
    closingDate->setFixedWidth(220);
    closingHead->addWidget(closingDate);
    closing->contentLayout()->addLayout(closingHead);
    closing->contentLayout()->addWidget(
        labeled(QStringLiteral("Tervezett célok, megvalósult eredmények, főbb események és szakmai tapasztalatok"),
                multi(ClosingSummary, QStringLiteral("closingSummary"), 5, closing), closing));
    if (editor) {
        saveBottom_ = new Button(QStringLiteral("save"), QStringLiteral("Mentés"), Button::Variant::Filled, closing);
        saveBottom_->setObjectName(QStringLiteral("saveButton"));
        closing->contentLayout()->addWidget(saveBottom_, 0, Qt::AlignRight);
    }
    layout->addWidget(closing);
    layout->addStretch(1);

    for (Button* b : {saveTop_, saveBottom_})
        if (b) connect(b, &QPushButton::clicked, this, [this] { start(save()); });
    // Puts the placeholder into the box from the start: setContext() refreshes the list only when
    // it differs from the held one, which it does not while both are empty.
    refreshNurseries();
}

Values JournalCoverTab::values() const {
    Values v;
    for (int f = 0; f < FieldCount; ++f) v[f] = editors_[f].get();
    return v;
}

// Fields that already hold the value are left alone, because setting a text again would move the
// cursor and, in the multi-line editors, drop the undo history.
void JournalCoverTab::setValues(const Values& v) {
    for (int f = 0; f < FieldCount; ++f)
        if (editors_[f].get() != v[f]) editors_[f].set(v[f]);
}

void JournalCoverTab::refreshNurseries() {
    const QSignalBlocker blocker(nursery_);
    nursery_->clear();
    nursery_->addItem(QStringLiteral("– Válassz bölcsődét –"));
    int current = 0;
    for (const db::Nursery& n : context_.nurseries) {
        nursery_->addItem(n.name, n.id);
        // The placeholder holds index 0, so the entry just added is at count() - 1: with two
        // nurseries and the id of the second, count() is 3 and current becomes 2. With no id or no
        // match it stays 0.
        if (nurseryId_ == n.id) current = nursery_->count() - 1;
    }
    // An id not in the list (a deleted nursery) is kept and saved again unless another is picked.
    nursery_->setCurrentIndex(current);
}

void JournalCoverTab::setContext(const JournalContext& context) {
    // Compared before context_ is overwritten below. The size test must come first, since
    // std::equal with three iterators reads as many elements from the held list as the new one
    // has.
    const bool nurseriesChanged =
        context.nurseries.size() != context_.nurseries.size() ||
        !std::equal(context.nurseries.begin(), context.nurseries.end(), context_.nurseries.begin());
    context_ = context;
    if (nurseriesChanged) refreshNurseries();
    const db::GroupJournal& j = context_.journal;
    // The same journal with the same timestamp brings nothing new, so the form and its unsaved
    // edits stay. The reload after this tab's own save also ends here when it brings back the
    // timestamp that save() has noted.
    if (copiedId_ == j.id && copiedUpdatedAt_ == j.updatedAt) return;
    const Values incoming = cover_form::of(j);
    // The first journal, or another one, replaces every field; edits belong to the journal they
    // were typed for and are not merged into a different one.
    if (copiedId_ != j.id) {
        setValues(incoming);
    } else {
        // The stored journal changed elsewhere: untouched fields follow it, edited ones stay.
        const Merge merged = cover_form::merge(values(), lastCopied_, incoming);
        setValues(merged.values);
        if (merged.keptEdits)
            Snackbar::show(this,
                           QStringLiteral("A csoportnapló adatait időközben máshol módosították. A nem mentett "
                                          "módosításaid megmaradtak."),
                           SnackbarKind::Warning);
    }
    // The incoming values become the baseline even where an edit was kept. A kept edit that
    // differs from them therefore still counts as an edit at the next merge.
    lastCopied_ = incoming;
    copiedId_ = j.id;
    copiedUpdatedAt_ = j.updatedAt;
}

// Stores the form, logs the change, then tells the rest of the application. Without edit rights,
// or while an earlier save runs, it returns silently. If the journal cannot be stored, the
// exception goes on to the caller; a failure of the log entry alone is only shown.
QCoro::Task<void> JournalCoverTab::save() {
    if (!state_.canEdit() || busy_) co_return;
    // The tab can be destroyed during either co_await, so its members may be touched afterwards
    // only while self is set. The reference appState is taken now for the same reason: state_ is
    // reached through the tab, but the application state is needed after the tab is gone.
    QPointer<JournalCoverTab> self(this);
    AppState& appState = state_;
    busy_ = true;
    for (Button* b : {saveTop_, saveBottom_})
        if (b) b->setEnabled(false);
    // The form is read once, before the first suspension. Text typed while the write runs is not
    // part of this record and later counts as an edit against lastCopied_.
    const Values current = values();
    const db::GroupJournal journal = cover_form::toJournal(current, context_.journal, HuDateUtils::nowUtcIso());
    auto repo = state_.groupJournalRepository();
    auto auth = state_.authRepository();
    const auto user = state_.currentUser();
    // Ends the busy state on both the failing and the successful path. The check on self comes
    // first because the captured this may be dangling by then.
    auto finish = [self, this] {
        if (!self) return;
        busy_ = false;
        for (Button* b : {saveTop_, saveBottom_})
            if (b) b->setEnabled(true);
    };
    try {
        co_await repo->saveJournal(journal);
    } catch (...) {
        finish();
        throw;
    }
    // What was saved is now the stored state: the reload of it must not count as a change.
    if (self) {
        copiedUpdatedAt_ = journal.updatedAt;
        lastCopied_ = cover_form::of(journal);
    }
    std::exception_ptr auditFailure;
    try {
        co_await auth->logAudit(QStringLiteral("UPDATE"), QStringLiteral("group_journal"),
                                journal.groupName + QStringLiteral(" (") + journal.academicYear + QLatin1Char(')'),
                                QStringLiteral("Csoportnapló nyitó, IV. és IX. fejezet adatai mentve"), user,
                                journal.id);
    } catch (...) {
        // The journal is already stored at this point, so the failure is held back until the
        // refresh and the reload below have run.
        auditFailure = std::current_exception();
    }
    // Runs before the check on self, because listeners must learn of the stored change even if
    // this tab has been closed.
    appState.dataRefreshTick().bump();
    if (!self) co_return;
    if (reload_) reload_();
    finish();
    if (auditFailure)
        showJournalError(this, auditFailure);
    else
        Snackbar::show(this, QStringLiteral("Csoportnapló adatai mentve."), SnackbarKind::Success);
}

} // namespace nidora
