/*
 * Builds one child's line of the daily sheet and keeps its inputs and look in step with a single
 * presence flag. setChild fills the name part and setState loads a day's values; state() collects
 * them again, partly from the widgets and partly from members that hold the choices. A click on a
 * chip or stool box changes its member first, then refreshLook or refreshStool redraws from it,
 * and only then do the signals go out. The text inputs report by themselves, also when setState
 * changes them. Without the editor right the same data is shown with the inputs locked.
 */
#include "features/group_journal/tabs/daily_sheet_row.h"

#include "core/theme/app_theme.h"
#include "core/widgets/chip.h"
#include "core/widgets/plain_label.h"
#include "features/group_journal/journal_form_widgets.h"
#include "features/group_journal/models/journal_vocabulary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nidora {

namespace {

const QString kPresentHint = QStringLiteral("Játék, gondozás, érzelmi megnyilvánulás, mozgás, beszéd...");
const QString kAbsentHint = QStringLiteral("Hiányzással kapcsolatos megjegyzés...");

// The reasons offered, stored value and label; the empty value first.
const QList<std::pair<QString, QString>>& absenceChoices() {
    static const QList<std::pair<QString, QString>> choices{
        {QString(), QStringLiteral("– Válassz –")},
        {QStringLiteral("beteg"), QStringLiteral("Beteg")},
        {QStringLiteral("családi program"), QStringLiteral("Családi program")},
        {QStringLiteral("nem ismert"), QStringLiteral("Nem ismert")},
        {QStringLiteral("egyéb"), QStringLiteral("Egyéb")},
    };
    return choices;
}

} // namespace

// The stool boxes' look; set once on the widget holding all rows. The selected box is the
// checked one, so a change needs no new style.
QString DailySheetRow::styleSheet() {
    // A selected box in a read-only row is both disabled and checked. The :checked rule stands
    // last and so wins at equal weight, which keeps the choice highlighted.
    const ColorScheme& c = AppTheme::light().colors();
    return QStringLiteral(
               "QPushButton[stool=\"true\"] { min-width: 30px; max-width: 44px; min-height: 26px; padding: 0 4px;"
               " border-radius: 6px; border: 1px solid %1; background: %2; color: %3; }"
               "QPushButton[stool=\"true\"]:disabled { color: %4; }"
               "QPushButton[stool=\"true\"]:checked { background: %5; border-color: %5; color: %6; }")
        .arg(cssColor(c.outlineVariant), cssColor(c.surface), cssColor(c.onSurface),
             cssColor(withOpacity(c.onSurface, 0.45)), cssColor(c.primary), cssColor(c.onPrimary));
}

namespace {

QWidget* column(QWidget* parent, QVBoxLayout*& layout) {
    auto* box = new QWidget(parent);
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return box;
}

} // namespace

namespace daily_columns {
void apply(QHBoxLayout* layout, QWidget* const (&columns)[4]) {
    // The factors add up to 100, so each is a percentage of the width left after the gaps: of 1036
    // px the three gaps of 12 take 36, and the columns get 220, 340, 160 and 280.
    static const int stretch[4] = {22, 34, 16, 28};
    layout->setSpacing(12);
    for (int i = 0; i < 4; ++i) {
        QSizePolicy policy = columns[i]->sizePolicy();
        // Ignored takes the column's size hint out of the width reckoning. Otherwise a long name
        // could widen a column in one row, and it would no longer line up with the title band and
        // the other rows.
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        policy.setHorizontalStretch(stretch[i]);
        columns[i]->setSizePolicy(policy);
        layout->addWidget(columns[i], stretch[i], Qt::AlignTop);
    }
}
} // namespace daily_columns

DailySheetRow::DailySheetRow(int number, bool editor, QWidget* parent)
    : QFrame(parent), editor_(editor), number_(number) {
    setObjectName(QStringLiteral("dailyRow"));
    const ColorScheme& c = AppTheme::light().colors();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);

    QVBoxLayout* l1 = nullptr;
    QWidget* c1 = column(this, l1);
    name_ = plainLabel(QString(), c1, 14, QFont::Bold, c.onSurface);
    name_->setWordWrap(true);
    l1->addWidget(name_);
    nickname_ = plainLabel(QString(), c1, 12, QFont::Normal, c.onSurfaceVariant);
    nickname_->setWordWrap(true);
    l1->addWidget(nickname_);
    // Fixed grids, not flowing ones: a row's height then does not depend on its width, which keeps
    // a day switch over thirty rows quick.
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    presentChip_ = new Chip(QStringLiteral("Jelen"), c1);
    presentChip_->setObjectName(QStringLiteral("presentChip"));
    absentChip_ = new Chip(QStringLiteral("Hiányzik"), c1);
    absentChip_->setObjectName(QStringLiteral("absentChip"));
    chips->addWidget(presentChip_);
    chips->addWidget(absentChip_);
    chips->addStretch(1);
    l1->addLayout(chips);
    l1->addStretch(1);

    QVBoxLayout* l2 = nullptr;
    QWidget* c2 = column(this, l2);
    observations_ = journal_ui::multiLine(QStringLiteral("observations"), QString(), kPresentHint, 3, c2);
    l2->addWidget(observations_);

    QVBoxLayout* l3 = nullptr;
    QWidget* c3 = column(this, l3);
    auto* stools = new QGridLayout;
    stools->setSpacing(4);
    const QStringList& codes = JournalVocabulary::stoolCodes();
    for (int i = 0; i < codes.size(); ++i) {
        // The code is also the button's text, and refreshStool finds the selected box by comparing
        // that text with stoolCode_; a different label would break the match.
        auto* box = new QPushButton(codes[i], c3);
        box->setObjectName(QStringLiteral("stool%1").arg(i));
        box->setCursor(Qt::PointingHandCursor);
        box->setFocusPolicy(Qt::TabFocus);
        box->setProperty("stool", true);
        box->setCheckable(true);
        stools->addWidget(box, i / 3, i % 3);
        stoolButtons_ << box;
        const QString code = codes[i];
        // clicked, unlike toggled, is silent when refreshStool sets the checks, so the handler
        // cannot set itself off. The click has already flipped this box; refreshStool then sets
        // all of them anew from stoolCode_, which also unchecks the box chosen before. A second
        // click on the chosen box clears the code.
        connect(box, &QPushButton::clicked, this, [this, code] {
            if (!editor_ || !present_) return;
            stoolCode_ = stoolCode_ == code ? QString() : code;
            refreshStool();
            Q_EMIT edited();
        });
    }
    l3->addLayout(stools);
    stoolNote_ = journal_ui::lineEdit(QStringLiteral("stoolNote"), QString(), QStringLiteral("Megjegyzés"), c3);
    l3->addWidget(stoolNote_);
    l3->addStretch(1);

    QVBoxLayout* l4 = nullptr;
    QWidget* c4 = column(this, l4);
    absenceReason_ = new QComboBox(c4);
    absenceReason_->setObjectName(QStringLiteral("absenceReason"));
    for (const auto& [value, label] : absenceChoices()) absenceReason_->addItem(label, value);
    absenceBox_ = journal_ui::labeled(QStringLiteral("Hiányzás oka"), absenceReason_, c4);
    l4->addWidget(absenceBox_);
    mealCancelled_ = new QCheckBox(QStringLiteral("Étkezés lemondva"), c4);
    mealCancelled_->setObjectName(QStringLiteral("mealCancelled"));
    l4->addWidget(mealCancelled_);
    mealCancelNote_ =
        journal_ui::lineEdit(QStringLiteral("mealCancelNote"), QString(), QStringLiteral("pl. holnaptól"), c4);
    l4->addWidget(mealCancelNote_);
    parentNotes_ = journal_ui::multiLine(
        QStringLiteral("parentNotes"), QString(),
        QStringLiteral("Szülői kérés, üzenet, rendkívüli esemény (láz, baleset, orvos)..."), 2, c4);
    l4->addWidget(parentNotes_);

    QWidget* const columns[4] = {c1, c2, c3, c4};
    daily_columns::apply(row, columns);

    connect(presentChip_, &QPushButton::clicked, this, [this] { setPresent(true); });
    connect(absentChip_, &QPushButton::clicked, this, [this] { setPresent(false); });
    // activated reports only the user's choice, so loading a row in setState does not count as an
    // edit here.
    connect(absenceReason_, &QComboBox::activated, this, [this](int index) {
        absenceReasonValue_ = absenceReason_->itemData(index).toString();
        Q_EMIT edited();
    });
    connect(mealCancelled_, &QCheckBox::toggled, this, [this] {
        mealCancelNote_->setVisible(mealCancelled_->isChecked());
        Q_EMIT mealChanged();
        Q_EMIT edited();
    });
    // These signals fire for text set from code too. While setState runs, edited can therefore
    // arrive when only some of the inputs hold the new values.
    for (QPlainTextEdit* e : {observations_, parentNotes_})
        connect(e, &QPlainTextEdit::textChanged, this, &DailySheetRow::edited);
    for (QLineEdit* e : {stoolNote_, mealCancelNote_})
        connect(e, &QLineEdit::textChanged, this, &DailySheetRow::edited);

    // stoolNote_ is left out because its lock depends on presence as well; refreshLook sets it.
    for (QWidget* w : std::initializer_list<QWidget*>{presentChip_, absentChip_, absenceReason_, mealCancelled_})
        w->setEnabled(editor_);
    // Read-only rather than disabled, so the text can still be selected and copied.
    observations_->setReadOnly(!editor_);
    parentNotes_->setReadOnly(!editor_);
    mealCancelNote_->setReadOnly(!editor_);
    refreshLook();
}

// Does nothing when the same child is already shown. The test for an empty label lets the first
// call through even if the new name is empty, since fullName_ starts empty too; after that the
// label holds at least the number and a dot.
void DailySheetRow::setChild(const GroupJournalChildView& child) {
    if (fullName_ == child.child.fullName && nicknameSource_ == child.entry.nickname + child.entry.symbol &&
        !name_->text().isEmpty())
        return;
    nicknameSource_ = child.entry.nickname + child.entry.symbol;
    fullName_ = child.child.fullName;
    name_->setText(QString::number(number_) + QStringLiteral(". ") + fullName_);
    QStringList parts;
    if (!child.entry.nickname.isEmpty()) parts << QStringLiteral("„") + child.entry.nickname + QStringLiteral("”");
    if (!child.entry.symbol.isEmpty()) parts << child.entry.symbol;
    nickname_->setText(parts.join(QStringLiteral(" • ")));
    nickname_->setVisible(!parts.isEmpty());
}

// The members are set before the inputs, so a listener called by the text signals along the way
// already sees the new presence and child id.
void DailySheetRow::setState(const DailyRowState& s) {
    entryId_ = s.entryId;
    childId_ = s.childId;
    present_ = s.present;
    stoolCode_ = s.stoolCode;
    absenceReasonValue_ = s.absenceReason;
    // Unchanged texts are left alone: a new document layout is the costly part of a day switch.
    if (observations_->toPlainText() != s.observations) observations_->setPlainText(s.observations);
    stoolNote_->setText(s.stoolNote);
    // A stored reason that is not among the choices shows as index 0, yet absenceReasonValue_
    // keeps it, so state() returns it unchanged until the user picks another.
    int reasonIndex = 0;
    for (int i = 1; i < absenceReason_->count(); ++i)
        if (absenceReason_->itemData(i).toString() == s.absenceReason) reasonIndex = i;
    absenceReason_->setCurrentIndex(reasonIndex);
    {
        // toggled would also fire for a change made from code. With it blocked, neither
        // mealChanged nor edited goes out and the handler does not run, so the note's visibility
        // is set by hand below.
        const QSignalBlocker blocker(mealCancelled_);
        mealCancelled_->setChecked(s.mealCancelled);
    }
    mealCancelNote_->setText(s.mealCancelNote);
    mealCancelNote_->setVisible(s.mealCancelled);
    if (parentNotes_->toPlainText() != s.parentNotes) parentNotes_->setPlainText(s.parentNotes);
    refreshLook();
}

// The stool code and absence reason come from their members and are returned whatever the presence
// is: an absent child's row still gives the stool code chosen earlier.
DailyRowState DailySheetRow::state() const {
    DailyRowState s;
    s.entryId = entryId_;
    s.childId = childId_;
    s.present = present_;
    s.observations = observations_->toPlainText();
    s.stoolCode = stoolCode_;
    s.stoolNote = stoolNote_->text();
    s.absenceReason = absenceReasonValue_;
    s.mealCancelled = mealCancelled_->isChecked();
    s.mealCancelNote = mealCancelNote_->text();
    s.parentNotes = parentNotes_->toPlainText();
    return s;
}

bool DailySheetRow::isMealCancelled() const {
    return mealCancelled_->isChecked();
}

void DailySheetRow::setPresent(bool present) {
    if (!editor_) return;
    if (present == present_) {
        refreshLook(); // a click on the chosen chip leaves it chosen
        return;
    }
    // Presence and look are settled before the signals, so a slot that asks isPresent() gets the
    // new value.
    present_ = present;
    refreshLook();
    Q_EMIT presenceChanged();
    Q_EMIT edited();
}

void DailySheetRow::refreshLook() {
    const ColorScheme& c = AppTheme::light().colors();
    presentChip_->setChecked(present_);
    absentChip_->setChecked(!present_);
    // lookPresent_ starts at -1, which equals neither 0 nor 1, so the first call sets everything.
    // Later calls skip this part while the presence is unchanged, which spares palette and layout
    // work.
    if (lookPresent_ != int(present_)) {
        lookPresent_ = int(present_);
        QPalette namePalette = name_->palette();
        namePalette.setColor(QPalette::WindowText, present_ ? c.onSurface : c.onErrorContainer);
        name_->setPalette(namePalette);
        QPalette nickPalette = nickname_->palette();
        nickPalette.setColor(QPalette::WindowText, present_ ? c.onSurfaceVariant : c.error);
        nickname_->setPalette(nickPalette);
        observations_->setPlaceholderText(present_ ? kPresentHint : kAbsentHint);
        absenceBox_->setVisible(!present_);
        stoolNote_->setEnabled(editor_ && present_);
        update();
    }
    // Outside the test above, as setState can change the stool code while the presence stays.
    refreshStool();
}

void DailySheetRow::refreshStool() {
    for (QPushButton* box : stoolButtons_) {
        box->setEnabled(editor_ && present_);
        // An absent child shows no checked box, but stoolCode_ is kept, so switching back to
        // present brings the choice up again.
        box->setChecked(present_ && box->text() == stoolCode_);
    }
}

void DailySheetRow::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 px pen on whole pixels: at a width of 100 the left
    // line covers 0 to 1 and the right one 99 to 100. On the bare rectangle half of the line would
    // be cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(present_ ? theme.cardBorder() : withOpacity(c.error, 0.35), 1.0));
    painter.setBrush(present_ ? c.surface : blend(c.surface, c.errorContainer, 0.55));
    painter.drawRoundedRect(box, 10, 10);
}

} // namespace nidora
