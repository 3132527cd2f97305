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

const QString kEmptyText = QStringLiteral("–");

QString longDate(const QDate& date) {
    return QLocale(QLocale::Hungarian, QLocale::Hungary).toString(date, QStringLiteral("yyyy. MMMM d., dddd"));
}

// The modal calendar. Kept small: a heading with the chosen day, the month grid and two buttons.
QDialog* makePicker(QWidget* parent, const QDate& start, const QDate& first, const QDate& last) {
    const ColorScheme& c = AppTheme::light().colors();
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("huDatePicker"));
    dialog->setWindowTitle(QStringLiteral("Dátum kiválasztása"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoFillBackground(true);
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, c.surface);
    dialog->setPalette(palette);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 16, 20, 12);
    layout->setSpacing(8);

    auto* caption = new QLabel(QStringLiteral("Dátum kiválasztása"), dialog);
    QPalette muted = caption->palette();
    muted.setColor(QPalette::WindowText, c.onSurfaceVariant);
    caption->setPalette(muted);
    auto* heading = new QLabel(dialog);
    heading->setObjectName(QStringLiteral("pickerHeading"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(22);
    heading->setFont(headingFont);

    auto* calendar = new QCalendarWidget(dialog);
    calendar->setLocale(QLocale(QLocale::Hungarian, QLocale::Hungary));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(start);
    calendar->setMinimumSize(320, 240);
    // Material marks no weekend; the navigation arrows come from our icon font.
    QTextCharFormat weekend = calendar->weekdayTextFormat(Qt::Monday);
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    if (auto* previous = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"))) {
        previous->setIcon(Icons::icon(QStringLiteral("chevron_left")));
        previous->setToolTip(QStringLiteral("Előző hónap"));
    }
    if (auto* next = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"))) {
        next->setIcon(Icons::icon(QStringLiteral("chevron_right")));
        next->setToolTip(QStringLiteral("Következő hónap"));
    }
    heading->setText(longDate(calendar->selectedDate()));
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, heading,
                     [calendar, heading] { heading->setText(longDate(calendar->selectedDate())); });
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new Button(QStringLiteral("Mégse"), Button::Variant::Text, dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = new Button(QStringLiteral("OK"), Button::Variant::Text, dialog);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);

    layout->addWidget(caption);
    layout->addWidget(heading);
    layout->addWidget(calendar, 1);
    layout->addLayout(buttons);
    calendar->setFocus();
    return dialog;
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
    row->setContentsMargins(kLabelInset, boxTop() + 1, 4, 1);
    row->setSpacing(0);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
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

void HuDateField::setValue(const std::optional<QString>& value) {
    value_ = value;
    refresh();
}

QString HuDateField::displayText() const {
    const QString text = HuDateUtils::formatHu(value_);
    return text.isEmpty() ? kEmptyText : text;
}

bool HuDateField::canClear() const {
    return value_.has_value() && !value_->isEmpty();
}

QDate HuDateField::pickerStartDate() const {
    QDate start = QDate::currentDate();
    if (const std::optional<HuDateTime> parsed = HuDateUtils::parseIso(value_)) {
        const QDate date(parsed->year(), parsed->month(), parsed->day());
        if (date.isValid()) start = date;
    }
    // A stored date outside the range (old imported data) opens at the nearest end.
    return qBound(firstSelectableDate(), start, lastSelectableDate());
}

QDialog* HuDateField::openPicker() {
    if (picker_) return picker_;
    QDialog* dialog = makePicker(this, pickerStartDate(), firstSelectableDate(), lastSelectableDate());
    picker_ = dialog;
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    connect(dialog, &QDialog::accepted, this,
            [this, calendar] { report(HuDateUtils::toIso(QDateTime(calendar->selectedDate(), QTime(0, 0)))); });
    // The box is drawn as focused while its picker is open.
    connect(dialog, &QObject::destroyed, this, [this] { update(); });
    dialog->open();
    update();
    return dialog;
}

QDialog* HuDateField::openRangePicker(QWidget* parent, const QDate& start, const QDate& first, const QDate& last,
                                      std::function<void(const QDate&)> onPicked) {
    QDialog* dialog = makePicker(parent, qBound(first, start, last), first, last);
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [calendar, onPicked] {
        if (onPicked) onPicked(calendar->selectedDate());
    });
    dialog->open();
    return dialog;
}

void HuDateField::report(const std::optional<QString>& value) {
    // Runs from a button's or the picker's signal: the owner's failure must not leave the slot.
    try {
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

int HuDateField::boxTop() const {
    return QFontMetrics(labelFont()).height() / 2;
}

QSize HuDateField::sizeHint() const {
    return {220, boxTop() + kBoxHeight};
}

QSize HuDateField::minimumSizeHint() const {
    const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(label_);
    return {qMax(140, labelWidth + 2 * kLabelInset + kNotchPadding * 2), boxTop() + kBoxHeight};
}

void HuDateField::paintEvent(QPaintEvent*) {
    const ColorScheme& c = AppTheme::light().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const bool focused = hasFocus() || picker_;
    const bool hovered = underMouse();
    QColor border = c.outline;
    if (!isEnabled())
        border = withOpacity(c.onSurface, 0.12);
    else if (focused)
        border = c.primary;
    else if (hovered)
        border = c.onSurface;
    const qreal width = focused ? 2.0 : 1.0;

    const QRectF box =
        QRectF(0, boxTop(), this->width(), kBoxHeight).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath outline;
    outline.addRoundedRect(box, AppTheme::kInputRadius, AppTheme::kInputRadius);
    painter.fillPath(outline, c.surface);

    // The label sits in a gap of the top border.
    const QFontMetrics metrics(labelFont());
    const QString label =
        metrics.elidedText(label_, Qt::ElideRight, qMax(0, this->width() - 2 * kLabelInset - 2 * kNotchPadding));
    const QRect labelRect(kLabelInset + kNotchPadding, 0, metrics.horizontalAdvance(label), metrics.height());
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
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace nidora
