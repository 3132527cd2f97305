/*
 * Draws an outlined date field with its label set into the top border, and opens a calendar dialog
 * in which a day can be picked or typed. The field holds its date as optional text in value_;
 * refresh derives the shown text, the colours and the clear button from it. A pick or a clear does
 * not change value_: report passes the new value to the owner, who calls setValue to have it
 * shown. In the dialog the calendar's selection is the single result, and typed text is copied
 * into it before the dialog accepts.
 */
#include "core/widgets/hu_date_field.h"

#include "core/theme/app_theme.h"
#include "core/utils/hu_date_utils.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace nidora {
namespace {

constexpr int kBoxHeight = 38;
constexpr int kLabelInset = 12; // where the label's notch starts
constexpr int kNotchPadding = 4;

// Also used by refresh to recognise an empty field.
const QString kEmptyText = QStringLiteral("–");

QString longDate(const QDate& date) {
    return QLocale(QLocale::Hungarian, QLocale::Hungary).toString(date, QStringLiteral("yyyy. MMMM d., dddd"));
}

// Uses the formatter of the field itself, so the days named in a refusal look like the field's
// text.
QString displayDay(const QDate& date) {
    return HuDateUtils::formatHu(HuDateUtils::toIso(QDateTime(date, QTime(0, 0))));
}

// The modal calendar: a heading with the chosen day, a box to type a day, the month grid and two
// buttons. The calendar's own date editor stays off: it reads the Hungarian short format wrongly
// and commits the first day of the range. A typed day is taken exactly or refused with the reason;
// the selection follows the month shown, so the heading always names the day marked in the grid.
// Enter never closes the picker with a day other than the one shown: no button is a default.
class DatePicker : public QDialog {
public:
    // Both ends of the range are selectable. The callers bound start to the range before they get
    // here.
    DatePicker(QWidget* parent, const QDate& start, const QDate& first, const QDate& last)
        : QDialog(parent), first_(first), last_(last) {
        const ColorScheme& c = AppTheme::light().colors();
        setObjectName(QStringLiteral("huDatePicker"));
        setWindowTitle(QStringLiteral("Dátum kiválasztása"));
        // Closing only schedules the deletion, so handlers of accepted can still read the
        // calendar.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowModality(Qt::WindowModal);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, c.surface);
        setPalette(palette);

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 16, 20, 12);
        layout->setSpacing(8);

        auto* caption = new QLabel(QStringLiteral("Dátum kiválasztása"), this);
        QPalette muted = caption->palette();
        muted.setColor(QPalette::WindowText, c.onSurfaceVariant);
        caption->setPalette(muted);
        heading_ = new QLabel(this);
        heading_->setObjectName(QStringLiteral("pickerHeading"));
        QFont headingFont = heading_->font();
        headingFont.setPixelSize(22);
        heading_->setFont(headingFont);

        typed_ = new QLineEdit(this);
        typed_->setObjectName(QStringLiteral("pickerDateEdit"));
        typed_->setPlaceholderText(QStringLiteral("Beírás, pl. 1990. 05. 20."));
        typed_->setMaxLength(40);
        message_ = new QLabel(this);
        message_->setObjectName(QStringLiteral("pickerMessage"));
        message_->setTextFormat(Qt::PlainText);
        message_->setWordWrap(true);
        QPalette warning = message_->palette();
        warning.setColor(QPalette::WindowText, c.error);
        message_->setPalette(warning);
        message_->hide();

        calendar_ = new QCalendarWidget(this);
        calendar_->setLocale(QLocale(QLocale::Hungarian, QLocale::Hungary));
        calendar_->setFirstDayOfWeek(Qt::Monday);
        calendar_->setGridVisible(false);
        calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
        calendar_->setDateEditEnabled(false);
        // The range and the start day are set before the signals are connected, so none of the
        // handlers below runs for them.
        calendar_->setDateRange(first, last);
        calendar_->setSelectedDate(start);
        calendar_->setMinimumSize(320, 240);
        // Material marks no weekend; the navigation arrows come from our icon font.
        QTextCharFormat weekend = calendar_->weekdayTextFormat(Qt::Monday);
        calendar_->setWeekdayTextFormat(Qt::Saturday, weekend);
        calendar_->setWeekdayTextFormat(Qt::Sunday, weekend);
        // The lookup goes by the object names Qt gives its own buttons; if one is not found, that
        // arrow just keeps its default look.
        if (auto* previous = calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"))) {
            previous->setIcon(Icons::icon(QStringLiteral("chevron_left")));
            previous->setToolTip(QStringLiteral("Előző hónap"));
        }
        if (auto* next = calendar_->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"))) {
            next->setIcon(Icons::icon(QStringLiteral("chevron_right")));
            next->setToolTip(QStringLiteral("Következő hónap"));
        }
        // Digits typed on the grid start a typed day.
        if (QWidget* grid = calendar_->findChild<QWidget*>(QStringLiteral("qt_calendar_calendarview")))
            grid->installEventFilter(this);
        // The start day was selected before the handler was connected, so the heading is filled by
        // hand.
        showSelection();

        connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] {
            showSelection();
            // A day chosen on the grid replaces what was typed.
            if (!syncing_) clearTyped();
        });
        // A click on the day already selected raises no selectionChanged. Without this handler a
        // typed text would stay and take precedence in commit.
        connect(calendar_, &QCalendarWidget::clicked, this, [this] { clearTyped(); });
        connect(calendar_, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
            // A typed day can turn the page too; the selection must then stay the typed day and
            // not be worked out from the month.
            if (syncing_) return;
            const QDate selected = calendar_->selectedDate();
            const QDate page(year, month, 1);
            // Keeps the day of the month where the new month has it: from 31 January 2023 the
            // February page selects the 28th. The result is then bound to the range, so with a
            // range starting on 10 May, going back from 5 June selects 10 May.
            const QDate day(year, month, qMin(selected.day(), page.daysInMonth()));
            calendar_->setSelectedDate(qBound(first_, day, last_));
        });
        // Double click or Enter on a day of the grid.
        connect(calendar_, &QCalendarWidget::activated, this, [this] { commit(); });
        connect(typed_, &QLineEdit::textEdited, this, [this](const QString& text) { preview(text); });
        connect(typed_, &QLineEdit::returnPressed, this, [this] { commit(); });

        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new Button(QStringLiteral("Mégse"), Button::Variant::Text, this);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* ok = new Button(QStringLiteral("OK"), Button::Variant::Text, this);
        ok->setObjectName(QStringLiteral("okButton"));
        // Push buttons in a dialog are auto-default, so Enter in the text box would otherwise
        // press one of them besides running commit.
        for (Button* b : {cancel, ok}) b->setAutoDefault(false);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(ok, &QPushButton::clicked, this, [this] { commit(); });

        layout->addWidget(caption);
        layout->addWidget(heading_);
        layout->addWidget(typed_);
        layout->addWidget(message_);
        layout->addWidget(calendar_, 1);
        layout->addLayout(buttons);
        // The grid starts with the focus, so the arrow keys move the day at once and digits reach
        // eventFilter.
        calendar_->setFocus();
    }

    // Watches the grid only for plain digits; other keys go on to the calendar, and so do digits
    // held with Ctrl or Alt.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9' &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                typed_->setFocus();
                // The digit replaces any earlier text. setText does not emit textEdited, so
                // preview is called directly. Later digits go straight to the box, which has the
                // focus now.
                typed_->setText(text);
                preview(text);
                // Consumes the key, so the calendar does not act on the digit as well.
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    void showSelection() { heading_->setText(longDate(calendar_->selectedDate())); }

    // clear() does not emit textEdited, so this does not lead back into preview.
    void clearTyped() {
        typed_->clear();
        showMessage({});
    }

    void showMessage(const QString& text) {
        message_->setText(text);
        // An empty message is hidden, so it takes no row in the dialog.
        message_->setVisible(!text.isEmpty());
    }

    // While typing, a complete day of the range shows in the grid; nothing is refused yet.
    void preview(const QString& text) {
        showMessage({});
        const HuDateUtils::TypedDay typed = HuDateUtils::parseTypedDay(text);
        // Unfinished or out-of-range text leaves the grid on the last day it showed; only commit
        // complains about it.
        if (typed.date.isValid() && typed.date >= first_ && typed.date <= last_) select(typed.date);
    }

    void select(const QDate& date) {
        // The calendar emits its signals during setSelectedDate. The flag makes the handlers leave
        // the text box alone; without it the text would be cleared while the user is typing.
        syncing_ = true;
        calendar_->setSelectedDate(date);
        syncing_ = false;
        showSelection();
    }

    // Takes the typed day, else the day selected on the grid; a typed text that is no day of the
    // range keeps the picker open and says why.
    void commit() {
        // Text of nothing but spaces counts as nothing typed, and the grid's day is taken.
        const QString text = typed_->text().trimmed();
        if (!text.isEmpty()) {
            const HuDateUtils::TypedDay typed = HuDateUtils::parseTypedDay(text);
            // The refusals go from unreadable text to a day that does not exist to one outside the
            // range, so the range check compares valid dates only.
            if (!typed.readable) {
                showMessage(QStringLiteral("Nem értelmezhető dátum: „%1”. Így írd be: 1990. 05. 20.").arg(text));
                return;
            }
            if (!typed.date.isValid()) {
                showMessage(QStringLiteral("Nincs ilyen nap a naptárban: „%1”.").arg(text));
                return;
            }
            if (typed.date < first_ || typed.date > last_) {
                showMessage(QStringLiteral("%1 nem választható: csak %2 és %3 közötti nap adható meg.")
                                .arg(displayDay(typed.date), displayDay(first_), displayDay(last_)));
                return;
            }
            // Those who listen for accepted read the calendar's selection and not the text, so the
            // typed day has to be there before accept.
            select(typed.date);
        }
        accept();
    }

    QDate first_;
    QDate last_;
    QLabel* heading_ = nullptr;
    QLineEdit* typed_ = nullptr;
    QLabel* message_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    bool syncing_ = false; // the selection is set from the typed text
};

QDialog* makePicker(QWidget* parent, const QDate& start, const QDate& first, const QDate& last) {
    return new DatePicker(parent, start, first, last);
}

} // namespace

HuDateField::HuDateField(const QString& label, const std::optional<QString>& value, OnChanged onChanged,
                         QWidget* parent)
    : QWidget(parent), label_(label), value_(value), onChanged_(std::move(onChanged)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    // The top margin leaves room for the half of the label that stands above the box, and one
    // pixel for the border.
    row->setContentsMargins(kLabelInset, boxTop() + 1, 4, 1);
    row->setSpacing(0);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    // Clicks on the text fall through to the field, whose mouseReleaseEvent opens the picker.
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text's own width is ignored, so a long date cannot widen the field.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    clear_ = new IconButton(QStringLiteral("clear"), QStringLiteral("Dátum törlése"), this, 16);
    clear_->setObjectName(QStringLiteral("clearButton"));
    clear_->setFixedSize(30, 30);
    pick_ = new IconButton(QStringLiteral("calendar_today"), QStringLiteral("Dátum választása"), this, 16);
    pick_->setObjectName(QStringLiteral("pickButton"));
    pick_->setFixedSize(30, 30);
    row->addWidget(text_, 1);
    row->addWidget(clear_);
    row->addWidget(pick_);

    // Only reports the wish to clear; the shown date stays until the owner calls setValue.
    connect(clear_, &QToolButton::clicked, this, [this] { report(std::nullopt); });
    connect(pick_, &QToolButton::clicked, this, [this] { openPicker(); });
    refresh();
}

void HuDateField::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

// Does not call report, so an owner can set the value from its change handler without a loop.
void HuDateField::setValue(const std::optional<QString>& value) {
    value_ = value;
    refresh();
}

QString HuDateField::displayText() const {
    const QString text = HuDateUtils::formatHu(value_);
    return text.isEmpty() ? kEmptyText : text;
}

// Asks for stored text and not for a readable date, so a value that cannot be parsed can still be
// cleared.
bool HuDateField::canClear() const {
    return value_.has_value() && !value_->isEmpty();
}

QDate HuDateField::pickerStartDate() const {
    // Today is the fallback for a missing or unreadable value and for one that gives no valid
    // date.
    QDate start = QDate::currentDate();
    if (const std::optional<HuDateTime> parsed = HuDateUtils::parseIso(value_)) {
        const QDate date(parsed->year(), parsed->month(), parsed->day());
        if (date.isValid()) start = date;
    }
    // A stored date outside the range (old imported data) opens at the nearest end.
    return qBound(firstSelectableDate(), start, lastSelectableDate());
}

QDialog* HuDateField::openPicker() {
    // While a picker is open, a further click or key press gets the same dialog back.
    if (picker_) return picker_;
    QDialog* dialog = makePicker(this, pickerStartDate(), firstSelectableDate(), lastSelectableDate());
    picker_ = dialog;
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    // The calendar is a child of the dialog, so the captured pointer is good whenever the dialog
    // emits accepted. The picked day is reported as ISO text at midnight; cancelling reports
    // nothing.
    connect(dialog, &QDialog::accepted, this,
            [this, calendar] { report(HuDateUtils::toIso(QDateTime(calendar->selectedDate(), QTime(0, 0)))); });
    // The box is drawn as focused while its picker is open.
    connect(dialog, &QObject::destroyed, this, [this] { update(); });
    dialog->open();
    update();
    return dialog;
}

// Opens the same picker without a field. first must not be later than last, as qBound needs an
// ordered range. onPicked may be empty, and it is not called on cancel.
QDialog* HuDateField::openRangePicker(QWidget* parent, const QDate& start, const QDate& first, const QDate& last,
                                      std::function<void(const QDate&)> onPicked) {
    QDialog* dialog = makePicker(parent, qBound(first, start, last), first, last);
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    // The dialog is its own context object, so the connection ends with it.
    QObject::connect(dialog, &QDialog::accepted, dialog, [calendar, onPicked] {
        if (onPicked) onPicked(calendar->selectedDate());
    });
    dialog->open();
    return dialog;
}

void HuDateField::report(const std::optional<QString>& value) {
    // Runs from a button's or the picker's signal: the owner's failure must not leave the slot.
    try {
        // The callback runs before the signal; if it throws, the signal is not emitted.
        if (onChanged_) onChanged_(value);
        Q_EMIT changed(value);
    } catch (...) {
        qWarning("HuDateField: the change handler failed");
    }
}

void HuDateField::refresh() {
    const QString shown = displayText();
    text_->setText(shown);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText,
                     shown == kEmptyText ? AppTheme::light().mutedText() : AppTheme::light().colors().onSurface);
    // The setColor call above covers all colour groups, so the disabled colour has to be set after
    // it.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, withOpacity(AppTheme::light().colors().onSurface, 0.38));
    text_->setPalette(palette);
    text_->setToolTip(shown == kEmptyText ? QString() : shown);
    clear_->setVisible(canClear());
    setAccessibleName(label_);
    setAccessibleDescription(shown);
}

QFont HuDateField::labelFont() const {
    QFont f = font();
    f.setPixelSize(12);
    return f;
}

// Half the label's height, so the label is centred on the top border. A label 16 pixels high puts
// the box at 8 and makes the field 8 + 38 = 46 high.
int HuDateField::boxTop() const {
    return QFontMetrics(labelFont()).height() / 2;
}

QSize HuDateField::sizeHint() const {
    return {220, boxTop() + kBoxHeight};
}

QSize HuDateField::minimumSizeHint() const {
    const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(label_);
    // Room for the whole label with its inset and notch padding on both sides: a label of 150
    // needs 150 + 24 + 8 = 182. Short labels fall back to 140.
    return {qMax(140, labelWidth + 2 * kLabelInset + kNotchPadding * 2), boxTop() + kBoxHeight};
}

void HuDateField::paintEvent(QPaintEvent*) {
    const ColorScheme& c = AppTheme::light().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const bool focused = hasFocus() || picker_;
    const bool hovered = underMouse();
    QColor border = c.outline;
    // Disabled wins over focus, and focus over hover.
    if (!isEnabled())
        border = withOpacity(c.onSurface, 0.12);
    else if (focused)
        border = c.primary;
    else if (hovered)
        border = c.onSurface;
    const qreal width = focused ? 2.0 : 1.0;

    // A pen is centred on its path, so the box is drawn in by half the pen width; otherwise the
    // outer half of the border would be cut off at the widget's edge.
    const QRectF box =
        QRectF(0, boxTop(), this->width(), kBoxHeight).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath outline;
    outline.addRoundedRect(box, AppTheme::kInputRadius, AppTheme::kInputRadius);
    painter.fillPath(outline, c.surface);

    // The label sits in a gap of the top border.
    const QFontMetrics metrics(labelFont());
    // A label too long for the border is shortened: a field 220 wide leaves it 220 - 24 - 8 = 188.
    const QString label =
        metrics.elidedText(label_, Qt::ElideRight, qMax(0, this->width() - 2 * kLabelInset - 2 * kNotchPadding));
    const QRect labelRect(kLabelInset + kNotchPadding, 0, metrics.horizontalAdvance(label), metrics.height());
    // The border is kept out of the label's rectangle and 4 pixels on either side, which makes the
    // notch. The restore below lifts the clip, or the label itself would not be painted.
    painter.save();
    if (!label.isEmpty())
        painter.setClipRegion(QRegion(rect()) - QRegion(labelRect.adjusted(-kNotchPadding, 0, kNotchPadding, 0)));
    painter.setPen(QPen(border, width));
    painter.drawPath(outline);
    painter.restore();

    if (!label.isEmpty()) {
        painter.setFont(labelFont());
        QColor labelColor = focused ? c.primary : c.onSurfaceVariant;
        if (!isEnabled()) labelColor = withOpacity(c.onSurface, 0.38);
        painter.setPen(labelColor);
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, label);
    }
}

void HuDateField::mouseReleaseEvent(QMouseEvent* event) {
    // The release has to be inside the field, so dragging out before letting go opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        openPicker();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HuDateField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F4:
        openPicker();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool HuDateField::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
        // paintEvent reads hover, focus and the enabled state, so a change of any of them needs a
        // repaint. The event still goes on to QWidget.
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace nidora
