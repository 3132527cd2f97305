/*
 * Lays a frameless, translucent modal dialog exactly over the host window, paints the dimming
 * itself and centres a box with the year choice in it. The placing is worked out again on showing
 * and whenever an event filter sees the host move or resize. The years live as item data in the
 * combo box, and whether one is selected decides if printing can be accepted.
 */
#include "features/enrollment_book/book_year_dialog.h"

#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/plain_label.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace nidora {

namespace {
constexpr int kBoxWidth = 460;
} // namespace

BookYearDialog::BookYearDialog(const std::vector<int>& years, QWidget* context)
    : QDialog(context ? context->window() : nullptr, Qt::FramelessWindowHint | Qt::Dialog),
      window_(context ? context->window() : nullptr) {
    setObjectName(QStringLiteral("bookYearDialog"));
    // Lets the host window show through the partly opaque fill of paintEvent.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowTitle(QStringLiteral("Év kiválasztása kötelező"));
    const ColorScheme& c = AppTheme::light().colors();

    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("bookYearBox"));
    box_->setStyleSheet(
        QStringLiteral("#bookYearBox { background: %1; border-radius: 16px; }").arg(cssColor(c.surface)));
    auto* layout = new QVBoxLayout(box_);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    QLabel* title = plainLabel(QStringLiteral("Év kiválasztása kötelező"), box_, 20, QFont::DemiBold, c.onSurface);
    title->setObjectName(QStringLiteral("bookYearTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);
    QLabel* text = plainLabel(QStringLiteral("A hivatalos bölcsődei felvételi könyv éves sorszámozású (1-től indul "
                                             "minden év elején). Válaszd ki, melyik évet szeretnéd kinyomtatni:"),
                              box_, 14, QFont::Normal, c.onSurfaceVariant);
    text->setObjectName(QStringLiteral("bookYearText"));
    text->setWordWrap(true);
    layout->addWidget(text);

    QLabel* caption = plainLabel(QStringLiteral("Felvételi könyv éve *"), box_, 12, QFont::Medium, c.onSurfaceVariant);
    layout->addWidget(caption);
    year_ = new QComboBox(box_);
    year_->setObjectName(QStringLiteral("bookYearChoice"));
    year_->setMinimumHeight(36);
    year_->setPlaceholderText(QStringLiteral("Válassz évet (kötelező)"));
    // The year travels as the item's data, which selectedYear reads back; the text is for display
    // only.
    for (int year : years) year_->addItem(QStringLiteral("%1. év").arg(year), year);
    // Without years the index is -1: the placeholder shows and the print button stays disabled.
    year_->setCurrentIndex(years.empty() ? -1 : 0);
    layout->addWidget(year_);

    layout->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new Button(QStringLiteral("Mégse"), Button::Variant::Text, box_);
    cancel->setObjectName(QStringLiteral("bookYearCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    print_ =
        new Button(QStringLiteral("print"), QStringLiteral("Tovább a nyomtatáshoz"), Button::Variant::Filled, box_);
    print_->setObjectName(QStringLiteral("bookYearPrint"));
    // The index was set before the signal below is connected, so the button's first state has to
    // be set by hand.
    print_->setEnabled(year_->currentIndex() >= 0);
    connect(print_, &QPushButton::clicked, this, [this] {
        if (selectedYear()) accept();
    });
    connect(year_, &QComboBox::currentIndexChanged, this, [this](int index) { print_->setEnabled(index >= 0); });
    buttons->addWidget(print_);
    layout->addLayout(buttons);

    if (window_) window_->installEventFilter(this);
    cover();
}

// With no current item the combo box gives an invalid QVariant, which becomes none rather than
// year 0.
std::optional<int> BookYearDialog::selectedYear() const {
    const QVariant data = year_->currentData();
    if (!data.isValid()) return std::nullopt;
    return data.toInt();
}

// The box keeps 24 pixels free on both sides but is never narrower than 320 or wider than 460. A
// host 1000 wide gives a box of 460 at x 270; one 400 wide gives 352 at x 24. The width is fixed
// before adjustSize, because the height of the wrapped labels depends on it.
void BookYearDialog::cover() {
    if (window_)
        setGeometry(window_->geometry());
    else
        resize(kBoxWidth + 80, 400);
    box_->setFixedWidth(std::min(kBoxWidth, std::max(320, width() - 48)));
    box_->adjustSize();
    box_->move((width() - box_->width()) / 2, (height() - box_->height()) / 2);
}

void BookYearDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    cover();
}

// Only watches: the base result is returned, so the host window still handles its own events.
bool BookYearDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) cover();
    return QDialog::eventFilter(watched, event);
}

void BookYearDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(AppTheme::light().colors().scrim, 0.4));
}

// A press on a label or a blank part of the box is passed up to the dialog as well, so the
// position has to be tested before the dialog is dismissed.
void BookYearDialog::mousePressEvent(QMouseEvent* event) {
    // A click beside the box dismisses, as on the preview.
    if (!box_->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

} // namespace nidora
