/*
 * Edits three lists in one tab: enrollment reasons, meal fee exemptions and care fee exemptions.
 * The chosen section decides which resource of the shared AppState is drawn, which dialog opens
 * and which defaults are restored. Enrollment reasons have a record type of their own, while the
 * two exemption lists share one and differ by a category string, so much of the code branches two
 * ways rather than three. Dialog coroutines write through the repository, log an audit entry and
 * bump the refresh tick; the rows are redrawn when a resource reports a change.
 */
#include "features/settings/tabs/reasons_tab.h"

#include "core/auth/audit_action.h"
#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/detached_task.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/header_layout.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/snackbar.h"
#include "dialog_await.h"
#include "features/settings/settings_form_dialog.h"
#include "features/settings/settings_widgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

namespace {

// Only the exact string "meal" gives the meal wording; anything else falls to the care wording.
// The result is put into the dialog title and the audit text.
QString categoryWord(const QString& category) {
    return category == QLatin1String("meal") ? QStringLiteral("étkezési díj") : QStringLiteral("gondozási díj");
}

} // namespace

ReasonsTab::ReasonsTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("reasonsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(12);
    // The section switch at the left, the actions at the right; on a narrow window the actions
    // move under the switch.
    auto* top = new HeaderLayout(nullptr, 8, QWIDGETSIZE_MAX);
    auto* switcher = new QWidget(this);
    auto* switches = new QHBoxLayout(switcher);
    switches->setContentsMargins(0, 0, 0, 0);
    switches->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    const ColorScheme& colors = AppTheme::light().colors();
    // The position in this array becomes the button id, which is later cast to Section, so the
    // order here has to follow the values of that enum.
    const struct {
        const char* text;
        const char* icon;
    } segments[] = {{"Felvételi körülmények / indokok", "checklist"},
                    {"Étkezési díj mentességek", "restaurant"},
                    {"Gondozási díj mentességek", "volunteer_activism"}};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(Icons::icon(QLatin1String(segments[i].icon)), QString::fromUtf8(segments[i].text),
                                  switcher);
        b->setObjectName(QStringLiteral("sectionSegment%1").arg(i));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        // Only the outer corners are rounded, so that the three buttons read as one bar: the first
        // on its left, the last on its right, the middle one not at all.
        const QString radius = i == 0 ? QStringLiteral("border-top-left-radius: 18px; border-bottom-left-radius: 18px;")
                               : i == 2
                                   ? QStringLiteral("border-top-right-radius: 18px; border-bottom-right-radius: 18px;")
                                   : QString();
        // All five values go in through one arg() call, so %3 may be empty, as it is for the
        // middle button, without shifting the others.
        b->setStyleSheet(
            QStringLiteral(
                "QPushButton { padding: 8px 14px; border: 1px solid %1; background: transparent; font-weight: 600; "
                "color: %2; %3 } QPushButton:checked { background: %4; color: %5; }")
                .arg(cssColor(colors.outline), cssColor(colors.onSurface), radius, cssColor(colors.secondaryContainer),
                     cssColor(colors.onSecondaryContainer)));
        segments_->addButton(b, i);
        switches->addWidget(b);
    }
    // Checking a button in code doesn't emit idClicked, so this sets only the look. The initial
    // section_ has to be the section with value 0 for the button and the list to agree.
    segments_->button(0)->setChecked(true);
    switches->addStretch(1);
    top->setTitles(switcher);
    auto* restore = new Button(QStringLiteral("restore"), QStringLiteral("Alapértelmezettek pótlása"),
                               Button::Variant::Outlined, this);
    restore->setObjectName(QStringLiteral("restoreDefaultsButton"));
    auto* add = new Button(QStringLiteral("add"), QStringLiteral("Új tétel"), Button::Variant::Filled, this);
    add->setObjectName(QStringLiteral("newItemButton"));
    top->addWidget(restore);
    top->addWidget(add);
    layout->addLayout(top);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new settingsui::LoadStateView(
        scroll, QStringLiteral("Nincs tétel. Kattints az \"Alapértelmezettek pótlása\" gombra!"));
    list_->setObjectName(QStringLiteral("reasonList"));
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);

    // idClicked comes from user clicks, not from setChecked(), so the setChecked() in
    // selectSection() can't call back into this handler.
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { selectSection(Section(id)); });
    connect(restore, &QPushButton::clicked, this, [this] { startDetached(restoreDefaults()); });
    connect(add, &QPushButton::clicked, this, [this] { startDetached(addItem()); });
    // All three lists are read whichever section is shown.
    for (AsyncResourceBase* r : std::initializer_list<AsyncResourceBase*>{
             &state_.enrollmentReasons(), &state_.mealExemptionReasons(), &state_.careExemptionReasons()})
        connect(r, &AsyncResourceBase::changed, this, [this] { refresh(); });
    // Draws whatever the resources already hold, without waiting for their first change signal.
    refresh();
}

// Sets the button as well as the section, so a call from code leaves the switch and the list in
// step. After a click the button is already checked and that line changes nothing.
void ReasonsTab::selectSection(Section section) {
    section_ = section;
    segments_->button(int(section))->setChecked(true);
    refresh();
}

// The three resources hold different value types, so only their common base can be returned. It
// serves for the loading and error state; the values themselves have to be read through the typed
// accessors.
AsyncResourceBase& ReasonsTab::currentResource() const {
    switch (section_) {
    case EnrollmentReasons:
        return state_.enrollmentReasons();
    case MealExemptions:
        return state_.mealExemptionReasons();
    default:
        return state_.careExemptionReasons();
    }
}

// Gives the position after the last entry, taken as the number of loaded entries plus one: with 4
// entries the result is 5. An empty list and one that hasn't loaded yet both give 1.
qint64 ReasonsTab::nextSortOrder() const {
    if (section_ == EnrollmentReasons) {
        const auto& v = state_.enrollmentReasons().value();
        return v ? qint64(v->size()) + 1 : 1;
    }
    // Both exemption resources have the same type, which is what lets a single conditional
    // expression choose between them.
    const auto& v =
        (section_ == MealExemptions ? state_.mealExemptionReasons() : state_.careExemptionReasons()).value();
    return v ? qint64(v->size()) + 1 : 1;
}

// Draws the current section in two steps: the typed records are first turned into plain entries,
// then one loop builds the rows for whichever section it is.
void ReasonsTab::refresh() {
    AsyncResourceBase& resource = currentResource();
    const bool hasValue = section_ == EnrollmentReasons ? state_.enrollmentReasons().hasValue()
                          : section_ == MealExemptions  ? state_.mealExemptionReasons().hasValue()
                                                        : state_.careExemptionReasons().hasValue();
    // Tested before the value, so a finished load that failed shows its error even when older rows
    // exist. While a retry runs, the old rows stay, or the loading view appears if there was never
    // a value.
    if (resource.hasError() && !resource.isLoading()) {
        list_->showError(resource.errorMessage());
        return;
    }
    if (!hasValue) {
        list_->showLoading();
        return;
    }
    // Reduces both record types to what a row needs: a title and two ready-made actions. The row
    // loop below then needs no knowledge of the section.
    struct Entry {
        QString title;
        std::function<void()> edit, remove;
    };
    std::vector<Entry> entries;
    if (section_ == EnrollmentReasons) {
        // r is a reference into the resource, but the lambdas capture it by value, so each action
        // owns its record and still works after the resource has been reloaded.
        for (const db::EnrollmentReason& r : *state_.enrollmentReasons().value())
            entries.push_back({r.title, [this, r] { startDetached(openReasonDialog(r.sortOrder, r)); },
                               [this, r] { startDetached(deleteReason(r)); }});
    } else {
        // Handed on to the dialog, which stores it in the record; it is what separates meal from
        // care entries.
        const QString category = section_ == MealExemptions ? QStringLiteral("meal") : QStringLiteral("care");
        const auto& list =
            (section_ == MealExemptions ? state_.mealExemptionReasons() : state_.careExemptionReasons()).value();
        for (const db::FeeExemptionReason& r : *list)
            entries.push_back({r.title,
                               [this, category, r] { startDetached(openExemptionDialog(category, r.sortOrder, r)); },
                               [this, r] { startDetached(deleteExemption(r)); }});
    }
    // Runs before the empty check, so the rows of a previous section are gone whichever view comes
    // next.
    list_->clearContent();
    if (entries.empty()) {
        list_->showEmpty();
        return;
    }
    QVBoxLayout* rows = list_->showContent();
    const ColorScheme& colors = AppTheme::light().colors();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // A click on the row does the same as its edit button; both get the same callback.
        auto* row = new settingsui::ClickableRow(list_, e.edit);
        row->setObjectName(QStringLiteral("reasonRow"));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(8, 8, 8, 8);
        rl->setSpacing(12);
        // The badge shows the place in the list, counted from 1, not the stored sortOrder: an
        // entry with sortOrder 7 that comes second shows 2.
        rl->addWidget(settingsui::circleBadge(QString::number(i + 1), row, colors.onSecondaryContainer,
                                              colors.secondaryContainer, 28),
                      0, Qt::AlignTop);
        auto* title = plainLabel(e.title, row, 14, QFont::Normal, colors.onSurface);
        title->setObjectName(QStringLiteral("reasonTitle"));
        title->setWordWrap(true);
        rl->addWidget(title, 1);
        auto* edit = new IconButton(QStringLiteral("edit"), QStringLiteral("Szerkesztés"), row);
        edit->setObjectName(QStringLiteral("editReasonButton"));
        auto* remove = new IconButton(QStringLiteral("delete"), QStringLiteral("Törlés"), row, 20, colors.error);
        remove->setObjectName(QStringLiteral("deleteReasonButton"));
        connect(edit, &QToolButton::clicked, this, e.edit);
        connect(remove, &QToolButton::clicked, this, e.remove);
        rl->addWidget(edit);
        rl->addWidget(remove);
        rows->addWidget(row);
        // No divider after the last row; a single entry gets none.
        if (i + 1 < entries.size()) rows->addWidget(settingsui::divider(list_));
    }
    rows->addStretch(1);
}

// The position and the section are both read before the dialog opens, so switching sections or
// reloading the list while it is open doesn't change where the new item goes.
QCoro::Task<void> ReasonsTab::addItem() {
    const qint64 order = nextSortOrder();
    if (section_ == EnrollmentReasons)
        co_await openReasonDialog(order);
    else
        co_await openExemptionDialog(section_ == MealExemptions ? QStringLiteral("meal") : QStringLiteral("care"),
                                     order);
}

// Creates a reason, or changes the given one. When editing, the record's own sortOrder is passed
// in by refresh().
QCoro::Task<void> ReasonsTab::openReasonDialog(qint64 sortOrder, std::optional<db::EnrollmentReason> existing) {
    // Fetched while the tab surely exists. After the await only this reference and locals are
    // used, so the coroutine needs no guarded pointer to the tab, but the AppState has to outlive
    // it.
    AppState& state = state_;
    auto* dialog = new SettingsFormDialog(this, QStringLiteral("reasonDialog"),
                                          existing ? QStringLiteral("Körülmény / indok szerkesztése")
                                                   : QStringLiteral("Új felvételi körülmény / indok"));
    auto* field = new QPlainTextEdit(dialog);
    field->setObjectName(QStringLiteral("reasonTitleField"));
    // Lets Tab move on to the buttons instead of typing a tab character into the title.
    field->setTabChangesFocus(true);
    // Room for three lines of text plus 16 pixels for frame and margins: a line spacing of 17
    // gives 67.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 3 + 16);
    if (existing) field->setPlainText(existing->title);
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Megnevezés *"), field, dialog));
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    dialog->addButton(QStringLiteral("saveButton"), QStringLiteral("Mentés"), Button::Variant::Filled,
                      QDialog::Accepted);
    // Read in the accepted handler, while the field exists. The reference capture holds because
    // the suspended coroutine keeps this string alive.
    QString typed;
    connect(dialog, &QDialog::accepted, dialog, [&typed, field] { typed = field->toPlainText().trimmed(); });
    dialog->fit(480);
    field->setFocus();
    // Saving with a blank title ends like a cancel: trimming turns "   " into an empty string, and
    // nothing is written.
    if (co_await awaitDialog(dialog) != QDialog::Accepted || typed.isEmpty()) co_return;

    const auto repo = state.nidoraRepository();
    const auto auth = state.authRepository();
    const auto user = state.currentUser();
    const QString now = HuDateUtils::nowUtcIso();
    db::EnrollmentReasonsCompanion row;
    row.id = existing ? existing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    // An existing legacy id is kept. Without one the sort order stands in, so a new item at
    // position 5 gets 5 both here and in sortOrder, and an old record that lacked the id gains one
    // on its first edit.
    row.legacyId = existing && existing->legacyId ? *existing->legacyId : sortOrder;
    row.title = typed;
    // Editing never moves an entry, as the stored position wins over the argument.
    row.sortOrder = existing ? existing->sortOrder : sortOrder;
    row.createdAt = existing ? existing->createdAt : now;
    row.updatedAt = now;
    co_await repo->saveEnrollmentReason(row);
    const std::optional<QString> entityId = existing ? std::optional<QString>(existing->id) : std::nullopt;
    // Follows the save, so an exception there skips both the audit entry and the tick.
    co_await auth->logAudit(
        QString(existing ? AuditAction::Update : AuditAction::Create), QStringLiteral("enrollment_reason"), typed,
        existing ? QStringLiteral("Felvételi körülmény módosítva") : QStringLiteral("Új felvételi körülmény felvéve"),
        user, entityId);
    state.dataRefreshTick().bump();
}

// Works like openReasonDialog() for both exemption lists. The category arrives as a by-value
// argument and not from section_, so it stays fixed while the dialog is open.
QCoro::Task<void> ReasonsTab::openExemptionDialog(QString category, qint64 sortOrder,
                                                  std::optional<db::FeeExemptionReason> existing) {
    AppState& state = state_;
    auto* dialog = new SettingsFormDialog(this, QStringLiteral("exemptionDialog"),
                                          existing ? QStringLiteral("Mentességi jogcím szerkesztése")
                                                   : QStringLiteral("Új ") + categoryWord(category) +
                                                         QStringLiteral(" mentességi jogcím"));
    QLineEdit* field = settingsui::lineEdit(QStringLiteral("exemptionTitleField"), dialog);
    if (existing) field->setText(existing->title);
    dialog->body()->addWidget(settingsui::labeledField(QStringLiteral("Jogcím megnevezése *"), field, dialog));
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    dialog->addButton(QStringLiteral("saveButton"), QStringLiteral("Mentés"), Button::Variant::Filled,
                      QDialog::Accepted);
    QString typed;
    connect(dialog, &QDialog::accepted, dialog, [&typed, field] { typed = field->text().trimmed(); });
    dialog->fit(460);
    field->setFocus();
    if (co_await awaitDialog(dialog) != QDialog::Accepted || typed.isEmpty()) co_return;

    const auto repo = state.nidoraRepository();
    const auto auth = state.authRepository();
    const auto user = state.currentUser();
    const QString now = HuDateUtils::nowUtcIso();
    db::FeeExemptionReasonsCompanion row;
    row.id = existing ? existing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Written from the argument on edits too. The callbacks in refresh() pass the category of the
    // list the record was read from, so an edit leaves it in that list.
    row.category = category;
    row.title = typed;
    row.sortOrder = existing ? existing->sortOrder : sortOrder;
    row.createdAt = existing ? existing->createdAt : now;
    row.updatedAt = now;
    co_await repo->saveFeeExemptionReason(row);
    const std::optional<QString> entityId = existing ? std::optional<QString>(existing->id) : std::nullopt;
    // The wording is the same for adding and editing; only the action, Create or Update, tells the
    // two apart in the log.
    co_await auth->logAudit(QString(existing ? AuditAction::Update : AuditAction::Create),
                            QStringLiteral("fee_exemption"), typed,
                            categoryWord(category) + QStringLiteral(" mentességi jogcím mentve"), user, entityId);
    state.dataRefreshTick().bump();
}

// Confirms, soft-deletes, logs and bumps the tick, in that order. The by-value copy keeps the
// title and id available for the log once the record has been deleted.
QCoro::Task<void> ReasonsTab::deleteReason(db::EnrollmentReason reason) {
    AppState& state = state_;
    auto* dialog =
        new SettingsFormDialog(this, QStringLiteral("deleteReasonDialog"), QStringLiteral("Körülmény / indok törlése"));
    // Joined with + instead of arg(), so a "%1" inside the title is shown as typed.
    dialog->addText(QStringLiteral("Biztosan törlöd a listából?\n\n\"") + reason.title + QStringLiteral("\""));
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    SettingsFormDialog::paintDanger(dialog->addButton(QStringLiteral("deleteButton"), QStringLiteral("Törlés"),
                                                      Button::Variant::Filled, QDialog::Accepted));
    dialog->fit(440);
    if (co_await awaitDialog(dialog) != QDialog::Accepted) co_return;
    const auto repo = state.nidoraRepository();
    const auto auth = state.authRepository();
    const auto user = state.currentUser();
    co_await repo->softDeleteEnrollmentReason(reason.id);
    co_await auth->logAudit(QString(AuditAction::Delete), QStringLiteral("enrollment_reason"), reason.title,
                            QStringLiteral("Felvételi körülmény törölve"), user, reason.id);
    state.dataRefreshTick().bump();
}

// Serves meal and care exemptions alike: the id is enough to find the record, so no category is
// needed and the audit text names none.
QCoro::Task<void> ReasonsTab::deleteExemption(db::FeeExemptionReason reason) {
    AppState& state = state_;
    auto* dialog = new SettingsFormDialog(this, QStringLiteral("deleteExemptionDialog"),
                                          QStringLiteral("Mentességi jogcím törlése"));
    dialog->addText(QStringLiteral("Biztosan törlöd: \"") + reason.title + QStringLiteral("\"?"));
    dialog->addButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), Button::Variant::Text,
                      QDialog::Rejected);
    SettingsFormDialog::paintDanger(dialog->addButton(QStringLiteral("deleteButton"), QStringLiteral("Törlés"),
                                                      Button::Variant::Filled, QDialog::Accepted));
    dialog->fit(440);
    if (co_await awaitDialog(dialog) != QDialog::Accepted) co_return;
    const auto repo = state.nidoraRepository();
    const auto auth = state.authRepository();
    const auto user = state.currentUser();
    co_await repo->softDeleteFeeExemptionReason(reason.id);
    co_await auth->logAudit(QString(AuditAction::Delete), QStringLiteral("fee_exemption"), reason.title,
                            QStringLiteral("Mentességi jogcím törölve"), user, reason.id);
    state.dataRefreshTick().bump();
}

// Works on the section shown at the moment of the click, as section_ is read before the first
// suspension.
QCoro::Task<void> ReasonsTab::restoreDefaults() {
    QPointer<ReasonsTab> self(this);
    AppState& state = state_;
    const auto repo = state.nidoraRepository();
    // The two exemption sections share one call that takes no category, so the button does the
    // same from either of them.
    if (section_ == EnrollmentReasons)
        co_await repo->restoreDefaultEnrollmentReasons();
    else
        co_await repo->restoreDefaultFeeExemptions();
    state.dataRefreshTick().bump();
    // Only the message needs the tab, which may have been closed during the await; the tick above
    // is bumped regardless.
    if (self)
        Snackbar::show(this, QStringLiteral("Hiányzó alapértelmezett jogszabályi tételek pótolva."),
                       SnackbarKind::Success);
}

} // namespace nidora
