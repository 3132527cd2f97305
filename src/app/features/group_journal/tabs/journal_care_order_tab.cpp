/*
 * Shows the care order versions of one educator slot, as a history list beside the details of one
 * version, and lets an editor add or delete versions. The view is derived from context_, slot_ and
 * picked_; setContext, setEducatorSlot and pick change these and call rebuild, which redraws the
 * tab. A saved version is not edited in place: openEditor copies it into rows and saves the result
 * under a new id. Saving and deleting go through the repository, then bump the refresh tick and
 * call reload_ if the tab still exists.
 */
#include "features/group_journal/tabs/journal_care_order_tab.h"

#include "core/providers/app_state.h"
#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/card.h"
#include "core/widgets/form_dialog.h"
#include "core/widgets/hu_date_field.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "core/widgets/segmented_selector.h"
#include "dialog_await.h"
#include "features/group_journal/journal_form_widgets.h"
#include "features/group_journal/logic/journal_texts.h"
#include "features/group_journal/models/care_order_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

namespace nidora {

namespace {

// A line of the dialog's working copy. It has no order number: its place in the vector is the
// order, and the numbers shown and saved are reckoned from that.
struct EditRow {
    QString childId;
    QString childName;
    QString reason;
};

// Empties a layout, nested ones included. Widgets are hidden at once but deleted later, since the
// button whose click is being handled may be among them. A nested layout is itself the item taken,
// so it is emptied first and then freed by the same delete.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) clearLayout(l);
        delete item;
    }
}

} // namespace

JournalCareOrderTab::JournalCareOrderTab(AppState& state, Reload reload, QWidget* parent)
    : JournalTab(state, std::move(reload), parent) {
    setObjectName(QStringLiteral("journalCareOrderTab"));
    const ColorScheme& c = AppTheme::light().colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(10);
    auto* toolbar = new QHBoxLayout;
    selector_ = new SegmentedSelector({QString(), QString()}, this);
    selector_->setObjectName(QStringLiteral("educatorSelector"));
    toolbar->addWidget(selector_);
    toolbar->addStretch(1);
    // Without the edit right neither button is made, which is why rebuild tests copy_ before using
    // it.
    if (state_.canEdit()) {
        copy_ = new Button(QStringLiteral("content_copy"), QStringLiteral("Módosítás új verzióként"),
                           Button::Variant::Outlined, this);
        copy_->setObjectName(QStringLiteral("copyVersionButton"));
        new_ = new Button(QStringLiteral("add"), QStringLiteral("Új gondozási sorrend"), Button::Variant::Filled, this);
        new_->setObjectName(QStringLiteral("newVersionButton"));
        toolbar->addWidget(copy_);
        toolbar->addWidget(new_);
        // The version is looked up at the click, so the copy starts from the one on show at that
        // moment.
        connect(copy_, &QPushButton::clicked, this, [this] { start(openEditor(shownVersion())); });
        connect(new_, &QPushButton::clicked, this, [this] { start(openEditor(std::nullopt)); });
    }
    layout->addLayout(toolbar);

    emptyText_ =
        journal_ui::emptyText(QStringLiteral("Még nincs rögzített gondozási sorrend ehhez a kisgyermeknevelőhöz.\n"
                                             "Kattints az „Új gondozási sorrend” gombra!"),
                              this);
    layout->addWidget(emptyText_, 1);
    panes_ = new QWidget(this);
    auto* panes = new QHBoxLayout(panes_);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(12);
    auto* left = new Card(QStringLiteral("Történeti verziók (időrendben)"), panes_);
    left->setFixedWidth(280);
    history_ = new QListWidget(left);
    history_->setObjectName(QStringLiteral("versionHistory"));
    history_->setWordWrap(true);
    history_->setIconSize(QSize(20, 20));
    history_->setStyleSheet(QStringLiteral("QListWidget { border: none; } QListWidget::item { padding: 6px; }"));
    left->contentLayout()->addWidget(history_, 1);
    panes->addWidget(left);
    auto* right = new Card(panes_);
    auto* scroll = new QScrollArea(right);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* detailBox = new QWidget(scroll);
    detail_ = new QVBoxLayout(detailBox);
    detail_->setContentsMargins(0, 0, 8, 0);
    detail_->setSpacing(8);
    scroll->setWidget(detailBox);
    right->contentLayout()->addWidget(scroll, 1);
    panes->addWidget(right, 1);
    layout->addWidget(panes_, 1);
    Q_UNUSED(c);

    connect(selector_, &SegmentedSelector::chosen, this, [this](int index) { setEducatorSlot(index + 1); });
    // The id is copied out of the item before pick runs, because rebuild clears the list and with
    // it deletes the item.
    connect(history_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pick(item->data(Qt::UserRole).toString()); });
}

// picked_ stays, so new data keeps the chosen version on show as long as it still exists.
void JournalCareOrderTab::setContext(const JournalContext& context) {
    context_ = context;
    rebuild();
}

void JournalCareOrderTab::setEducatorSlot(qint64 slot) {
    // Any value but 2 falls to slot 1. The pick is dropped too, as it names a version of the slot
    // being left.
    slot_ = slot == 2 ? 2 : 1;
    picked_.reset();
    rebuild();
}

void JournalCareOrderTab::pick(const QString& versionId) {
    picked_ = versionId;
    rebuild();
}

// Filters without sorting: the order is that of careOrders, and both shownVersion and rebuild
// treat the first entry as the current version. Without parts the list is empty.
std::vector<db::CareOrderVersion> JournalCareOrderTab::versions() const {
    std::vector<db::CareOrderVersion> out;
    if (context_.parts)
        for (const auto& v : context_.parts->careOrders)
            if (v.educatorSlot == slot_) out.push_back(v);
    return out;
}

// A picked id that is no longer in the list, as after a deletion, falls back to the first version.
std::optional<db::CareOrderVersion> JournalCareOrderTab::shownVersion() const {
    const auto list = versions();
    if (list.empty()) return std::nullopt;
    if (picked_)
        for (const auto& v : list)
            if (v.id == *picked_) return v;
    return list.front();
}

void JournalCareOrderTab::rebuild() {
    const ColorScheme& c = AppTheme::light().colors();
    selector_->setLabel(0, journal_texts::educatorName(context_.journal, 1));
    selector_->setLabel(1, journal_texts::educatorName(context_.journal, 2));
    selector_->setCurrentIndex(int(slot_) - 1);
    const auto list = versions();
    const auto shown = shownVersion();
    if (copy_) copy_->setVisible(shown.has_value());
    emptyText_->setVisible(list.empty());
    panes_->setVisible(!list.empty());

    const QSignalBlocker blocker(history_);
    history_->clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& v = list[i];
        QString subtitle = v.changeReason;
        if (subtitle.isEmpty()) subtitle = i == 0 ? QStringLiteral("Aktuális") : QStringLiteral("Korábbi verzió");
        // At most 120 characters remain: a reason of 120 stays whole, one of 121 becomes its first
        // 117 and three dots.
        if (subtitle.size() > 120) subtitle = subtitle.left(117) + QStringLiteral("...");
        auto* item = new QListWidgetItem(
            Icons::icon(i == 0 ? QStringLiteral("star") : QStringLiteral("history"), i == 0 ? c.tertiary : QColor()),
            HuDateUtils::formatHu(v.effectiveDate) + QLatin1Char('\n') + subtitle, history_);
        item->setData(Qt::UserRole, v.id);
        if (shown && shown->id == v.id) history_->setCurrentItem(item);
    }

    // Holds back painting so that half-built details are not seen. Every path from here has to
    // reach the matching call at the end, or the pane stays frozen.
    detail_->parentWidget()->setUpdatesEnabled(false);
    clearLayout(detail_);
    if (shown) {
        auto* head = new QHBoxLayout;
        QLabel* title = plainLabel(QStringLiteral("Érvényesség: ") + HuDateUtils::formatHu(shown->effectiveDate) +
                                       QStringLiteral("  •  ") + shown->educatorName,
                                   detail_->parentWidget(), 16, QFont::Bold, c.onSurface);
        title->setObjectName(QStringLiteral("versionTitle"));
        title->setWordWrap(true);
        head->addWidget(title, 1);
        if (state_.canEdit()) {
            auto* remove = new IconButton(QStringLiteral("delete"), QStringLiteral("Verzió törlése"),
                                          detail_->parentWidget(), 20, c.error);
            remove->setObjectName(QStringLiteral("deleteVersion"));
            connect(remove, &QToolButton::clicked, this, [this] { start(deleteShown()); });
            head->addWidget(remove, 0, Qt::AlignTop);
        }
        detail_->addLayout(head);
        if (!shown->changeReason.isEmpty()) {
            QLabel* reason =
                plainLabel(shown->changeReason, detail_->parentWidget(), 13, QFont::Normal, c.onSurfaceVariant);
            reason->setWordWrap(true);
            detail_->addWidget(reason);
        }
        for (const CareOrderItem& item : CareOrderItem::decodeList(shown->itemsJson)) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            line->addWidget(journal_ui::badge(QString::number(item.order), detail_->parentWidget(), 28), 0,
                            Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(plainLabel(item.childName, detail_->parentWidget(), 14, QFont::Bold, c.onSurface));
            QLabel* reason = plainLabel(item.reason.isEmpty() ? QStringLiteral("–") : item.reason,
                                        detail_->parentWidget(), 13, QFont::Normal, c.onSurfaceVariant);
            reason->setWordWrap(true);
            texts->addWidget(reason);
            line->addLayout(texts, 1);
            detail_->addLayout(line);
        }
    }
    // clearLayout took the former stretch away too; without a new one the lines would spread over
    // the height.
    detail_->addStretch(1);
    detail_->parentWidget()->setUpdatesEnabled(true);
}

// The tab can be destroyed while the deletion is awaited, so what is needed afterwards is taken
// into locals first, and self tells whether the tab is still there. The tick is bumped either way,
// but if the deletion throws, neither the bump nor the reload happens. picked_ may still name the
// deleted version; shownVersion copes with that.
QCoro::Task<void> JournalCareOrderTab::deleteShown() {
    const auto shown = shownVersion();
    if (!shown || !state_.canEdit()) co_return;
    QPointer<JournalCareOrderTab> self(this);
    AppState& appState = state_;
    auto repo = state_.groupJournalRepository();
    co_await repo->deleteCareOrderVersion(shown->id);
    appState.dataRefreshTick().bump();
    if (self && self->reload_) self->reload_();
}

QCoro::Task<void> JournalCareOrderTab::openEditor(std::optional<db::CareOrderVersion> base) {
    QPointer<JournalCareOrderTab> self(this);
    AppState& appState = state_;
    const ColorScheme& c = AppTheme::light().colors();
    // Slot, educator name and journal id are read before the wait, so a change of context or slot
    // while the dialog is open does not redirect the save.
    const qint64 slot = slot_;
    const QString educatorName = journal_texts::educatorName(context_.journal, slot);
    const QString journalId = context_.journal.id;

    auto rows = std::make_shared<std::vector<EditRow>>();
    QStringList baseIds;
    // Base rows come first, in their saved order and with the names stored in that version; then
    // the slot's children not among them. A base of A, B and a slot with B, C give A, B, C: C goes
    // to the end, and A stays although it is no longer in the slot. Without a base only the slot's
    // children are listed.
    if (base)
        for (const CareOrderItem& item : CareOrderItem::decodeList(base->itemsJson)) {
            rows->push_back({item.childId, item.childName, item.reason});
            baseIds << item.childId;
        }
    if (context_.parts)
        for (const auto& v : context_.parts->children)
            if (v.entry.educatorSlot == slot && !baseIds.contains(v.child.id))
                rows->push_back({v.child.id, v.child.fullName, QString()});

    auto* dialog = new FormDialog(QStringLiteral("careOrderDialog"),
                                  (base ? QStringLiteral("Új verzió mentése (történeti másolat) – ")
                                        : QStringLiteral("Új gondozási sorrend – ")) +
                                      educatorName,
                                  QStringLiteral("Mentés új verzióként"), this);
    auto effective = std::make_shared<std::optional<QString>>(HuDateUtils::todayIso());
    auto* top = new QHBoxLayout;
    auto* date = new HuDateField(QStringLiteral("Érvényesség dátuma"), *effective, {}, dialog);
    date->setObjectName(QStringLiteral("effectiveDate"));
    date->setFixedWidth(210);
    QObject::connect(date, &HuDateField::changed, dialog, [date, effective](const std::optional<QString>& v) {
        *effective = v;
        date->setValue(v);
    });
    QLineEdit* reason = journal_ui::lineEdit(QStringLiteral("reasonField"),
                                             base ? QStringLiteral("Gondozási sorrend módosítása")
                                                  : QStringLiteral("Beszoktatást követő eredeti gondozási sorrend"),
                                             QString(), dialog);
    top->addWidget(date, 0, Qt::AlignBottom);
    top->addWidget(journal_ui::labeled(QStringLiteral("Változás / sorrend általános indoklása"), reason, dialog), 1);
    dialog->body()->addLayout(top);

    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* listBox = new QWidget(scroll);
    auto* list = new QVBoxLayout(listBox);
    list->setContentsMargins(0, 0, 8, 0);
    list->setSpacing(6);
    scroll->setWidget(listBox);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    dialog->body()->addWidget(scroll, 1);

    // The rows' reasons live in their inputs; a move takes them into the row list first.
    auto edits = std::make_shared<QList<QPointer<QLineEdit>>>();
    auto fill = std::make_shared<std::function<void()>>();
    // The builder and the buttons it makes reach the function through a weak pointer. A strong one
    // stored inside the function it points to would form a cycle and keep it from being freed.
    const std::weak_ptr<std::function<void()>> weakFill = fill;
    *fill = [rows, edits, list, listBox, weakFill, c]() {
        for (int i = 0; i < edits->size(); ++i)
            if ((*edits)[i]) (*rows)[std::size_t(i)].reason = (*edits)[i]->text();
        clearLayout(list);
        // edits is emptied and refilled together with the lines, so index i means the same child
        // in edits and in rows.
        edits->clear();
        if (rows->empty()) {
            list->addWidget(journal_ui::emptyText(
                QStringLiteral("Ehhez a kisgyermeknevelőhöz még nincs gyermek rendelve az I. fejezetben."), listBox));
            return;
        }
        for (std::size_t i = 0; i < rows->size(); ++i) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(journal_ui::badge(QString::number(i + 1), listBox, 28));
            QLabel* name = plainLabel((*rows)[i].childName, listBox, 14, QFont::DemiBold, c.onSurface);
            name->setFixedWidth(170);
            name->setWordWrap(true);
            line->addWidget(name);
            QLineEdit* edit =
                journal_ui::lineEdit(QStringLiteral("rowReason%1").arg(i), (*rows)[i].reason,
                                     QStringLiteral("Indoklás (pl. életkor, önállóság, étvágy)"), listBox);
            edit->setToolTip(QStringLiteral("Indoklás (pl. életkor, önállóság, étvágy)"));
            line->addWidget(edit, 1);
            auto* up = new IconButton(QStringLiteral("arrow_upward"), QStringLiteral("Feljebb"), listBox);
            up->setObjectName(QStringLiteral("up%1").arg(i));
            auto* down = new IconButton(QStringLiteral("arrow_downward"), QStringLiteral("Lejjebb"), listBox);
            down->setObjectName(QStringLiteral("down%1").arg(i));
            // These two limits keep the handlers' indexes in range: the first row cannot ask for i
            // - 1, nor the last for i + 1.
            up->setEnabled(i > 0);
            down->setEnabled(i + 1 < rows->size());
            QObject::connect(up, &QToolButton::clicked, listBox, [rows, weakFill, edits, i] {
                for (int k = 0; k < edits->size(); ++k)
                    if ((*edits)[k]) (*rows)[std::size_t(k)].reason = (*edits)[k]->text();
                // Has to come before the builder runs: the old inputs are only deleted later, and
                // the builder copies the text of those in edits back by index. With rows A "x" and
                // B "y", moving B up gives B, A; a list left full would then write "x" to B and
                // "y" to A.
                edits->clear();
                std::swap((*rows)[i], (*rows)[i - 1]);
                if (auto again = weakFill.lock()) (*again)();
            });
            QObject::connect(down, &QToolButton::clicked, listBox, [rows, weakFill, edits, i] {
                for (int k = 0; k < edits->size(); ++k)
                    if ((*edits)[k]) (*rows)[std::size_t(k)].reason = (*edits)[k]->text();
                edits->clear();
                std::swap((*rows)[i], (*rows)[i + 1]);
                if (auto again = weakFill.lock()) (*again)();
            });
            line->addWidget(up);
            line->addWidget(down);
            list->addLayout(line);
            edits->append(edit);
        }
        list->addStretch(1);
    };
    (*fill)();

    // Made once per dialog and not inside the action, so running the action again uses the same id
    // instead of adding another version. The same id is picked after the save.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The action holds the row builder for as long as the dialog lives.
    dialog->setSaveAction(
        [&appState, rows, edits, effective, reason, id, journalId, slot, educatorName, fill]() -> QCoro::Task<void> {
            // Takes in what was typed since the last move; until now only the inputs hold it.
            for (int k = 0; k < edits->size(); ++k)
                if ((*edits)[k]) (*rows)[std::size_t(k)].reason = (*edits)[k]->text();
            std::vector<CareOrderItem> items;
            // Positions become order numbers from 1: the row at index 0 is saved as 1.
            for (std::size_t i = 0; i < rows->size(); ++i)
                items.push_back({qint64(i) + 1, (*rows)[i].childId, (*rows)[i].childName, (*rows)[i].reason.trimmed()});
            const QString now = HuDateUtils::nowUtcIso();
            db::CareOrderVersion v;
            // The base's id is not reused, so the version it was copied from stays as it was.
            v.id = id;
            v.journalId = journalId;
            v.educatorSlot = slot;
            v.educatorName = educatorName;
            // A missing date and an empty one are both replaced by today. The double dereference
            // is reached only when there is a non-empty value.
            v.effectiveDate = effective->value_or(QString()).isEmpty() ? HuDateUtils::todayIso() : **effective;
            v.changeReason = reason->text().trimmed();
            v.itemsJson = CareOrderItem::encodeList(items);
            v.createdAt = now;
            v.updatedAt = now;
            auto repo = appState.groupJournalRepository();
            co_await repo->saveCareOrderVersion(v);
        });
    dialog->resize(680, 480);
    const int result = co_await awaitDialog(dialog);
    if (result != QDialog::Accepted) co_return;
    // Set before the reload, so the next rebuild with the new data shows the saved version even if
    // it is not first in the list.
    if (self) self->picked_ = id;
    appState.dataRefreshTick().bump();
    if (self && self->reload_) self->reload_();
}

} // namespace nidora
