/*
 * Provides the small building blocks of the settings pages: styled labels and fields, a clickable
 * row, a time formatter and a view that switches between the states of a loaded list. The factory
 * functions create a widget under the given parent and return it for further setup. LoadStateView
 * holds its four states as pages of one stack, and its show methods and stateName rely on the
 * order in which the constructor adds them.
 */
#include "features/settings/settings_widgets.h"

#include "core/theme/app_theme.h"
#include "core/widgets/plain_label.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace nidora::settingsui {

QWidget* labeledField(const QString& caption, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = plainLabel(caption, box, 12, QFont::Medium, AppTheme::light().colors().onSurfaceVariant);
    label->setObjectName(QStringLiteral("fieldCaption"));
    layout->addWidget(label);
    // The box becomes the field's owner, whatever parent it had before, so deleting the box
    // deletes the field too.
    field->setParent(box);
    layout->addWidget(field);
    return box;
}

QLineEdit* lineEdit(const QString& objectName, QWidget* parent, const QString& placeholder) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(36);
    return edit;
}

void maskWithBullets(QLineEdit* edit, bool masked) {
    // 8226 is the decimal code of "•". The call replaces any style sheet set on this field
    // earlier, so other styling must be part of the same text.
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

QLabel* heading(const QString& text, QWidget* parent, int pixelSize) {
    auto* label = plainLabel(text, parent, pixelSize, QFont::DemiBold, AppTheme::light().colors().onSurface);
    label->setWordWrap(true);
    return label;
}

QLabel* mutedText(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent, 13, QFont::Normal, AppTheme::light().colors().onSurfaceVariant);
    label->setWordWrap(true);
    return label;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(AppTheme::light().colors().outlineVariant)));
    return line;
}

ClickableRow::ClickableRow(QWidget* parent, std::function<void()> onClick)
    : QWidget(parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
}

void ClickableRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release counts only inside the row, so dragging off before letting go cancels the click.
    // An empty callback is allowed and does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) onClick_();
}

QLabel* circleBadge(const QString& text, QWidget* parent, const QColor& fg, const QColor& bg, int size) {
    auto* badge = plainLabel(text, parent, 13, QFont::Bold, fg);
    badge->setObjectName(QStringLiteral("rowBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(size, size);
    badge->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: %2px; }").arg(cssColor(bg)).arg(size / 2));
    return badge;
}

// Without seconds the time is cut, not rounded: 10:20:59 shows as 10:20.
QString localTime(const QString& iso, bool withSeconds) {
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid()) return iso;
    return t.toLocalTime().toString(withSeconds ? QStringLiteral("yyyy. MM. dd. HH:mm:ss")
                                                : QStringLiteral("yyyy. MM. dd. HH:mm"));
}

LoadStateView::LoadStateView(QWidget* parent, const QString& emptyText) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);
    const ColorScheme& colors = AppTheme::light().colors();

    auto* loading = new QWidget(stack_);
    auto* ll = new QVBoxLayout(loading);
    auto* bar = new QProgressBar(loading);
    bar->setObjectName(QStringLiteral("loadingIndicator"));
    // A range of 0 to 0 makes Qt show a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(160, 6);
    ll->addStretch(1);
    ll->addWidget(bar, 0, Qt::AlignHCenter);
    ll->addStretch(1);
    // The order of the addWidget calls fixes the page numbers: 0 loading, 1 error, 2 empty, 3
    // content. A page added in between would shift the numbers used by the methods below.
    stack_->addWidget(loading);

    error_ = plainLabel(QString(), stack_, 14, QFont::Normal, colors.error);
    error_->setObjectName(QStringLiteral("loadError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_->addWidget(error_);

    empty_ = plainLabel(emptyText, stack_, 14, QFont::Normal, colors.onSurfaceVariant);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    stack_->addWidget(empty_);

    content_ = new QWidget(stack_);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    stack_->addWidget(content_);
    stack_->setCurrentIndex(0);
}

void LoadStateView::showLoading() {
    stack_->setCurrentIndex(0);
}

void LoadStateView::showError(const QString& message) {
    error_->setText(QStringLiteral("Hiba: ") + message);
    stack_->setCurrentIndex(1);
}

void LoadStateView::showEmpty() {
    stack_->setCurrentIndex(2);
}

// Shows the page and returns its layout for the caller to fill. Earlier rows are still in it
// unless clearContent() was called first, so a reload has to clear before adding.
QVBoxLayout* LoadStateView::showContent() {
    stack_->setCurrentIndex(3);
    return contentLayout_;
}

void LoadStateView::clearContent() {
    // takeAt gives null once the layout is empty, which ends the loop. It hands over the item,
    // which must be deleted here, while the widget stays a child of the content page.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The row disappears at once but is destroyed only back in the event loop, so a row
            // whose own click handler triggers the reload is not deleted while that handler runs.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QString LoadStateView::stateName() const {
    // The names follow the page numbers of the stack and must change together with them.
    static const char* names[] = {"loading", "error", "empty", "content"};
    return QLatin1String(names[stack_->currentIndex()]);
}

} // namespace nidora::settingsui
