/*
 * Creates the small widgets that forms are put together from, on top of Qt and the shared label
 * and page helpers. The functions keep no state between calls and return raw pointers; the given
 * parent is passed on, so ownership follows Qt's parent-child rule. Colours are read from the
 * light theme at creation and are not updated later.
 */
#include "features/group_journal/journal_form_widgets.h"

#include "core/theme/app_theme.h"
#include "core/widgets/page_states.h"
#include "core/widgets/plain_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace nidora::journal_ui {

QWidget* labeled(const QString& label, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* caption = plainLabel(label, box, 12, QFont::DemiBold, AppTheme::light().colors().onSurfaceVariant);
    caption->setWordWrap(true);
    layout->addWidget(caption);
    // The field may have been created under another parent; from here on box owns it, so caption
    // and field are shown, hidden and deleted together.
    field->setParent(box);
    layout->addWidget(field);
    return box;
}

QLineEdit* lineEdit(const QString& objectName, const QString& text, const QString& hint, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    // Setting a text leaves the cursor at its end, which would scroll a long value so that its
    // beginning is hidden.
    edit->setCursorPosition(0);
    return edit;
}

QLineEdit* digitsEdit(const QString& objectName, const QString& text, QWidget* parent) {
    QLineEdit* edit = lineEdit(objectName, text, QString(), parent);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    return edit;
}

QPlainTextEdit* multiLine(const QString& objectName, const QString& text, const QString& hint, int lines,
                          QWidget* parent) {
    auto* edit = new QPlainTextEdit(text, parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    // Tab moves on to the next input instead of typing a tab character into the text.
    edit->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(edit->font()).lineSpacing();
    // Three lines at a line spacing of 16 give 3 * 16 + 20 = 68 pixels. The font is measured once,
    // so a font set afterwards does not change the height.
    edit->setFixedHeight(lines * lineHeight + 20);
    return edit;
}

QLabel* emptyText(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent, 14, QFont::Normal, AppTheme::light().mutedText());
    label->setObjectName(QStringLiteral("emptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(16, 32, 16, 32);
    return label;
}

QWidget* busyIndicator(QWidget* parent) {
    QWidget* box = makeLoadingPage(parent, QString());
    box->setObjectName(QStringLiteral("busyIndicator"));
    return box;
}

QLabel* errorText(QWidget* parent) {
    QLabel* label = makeErrorPage(parent, QStringLiteral("errorText"));
    stylePlainLabel(label, 14, QFont::DemiBold, AppTheme::light().colors().error);
    return label;
}

QLabel* badge(const QString& text, QWidget* parent, int size) {
    const ColorScheme& c = AppTheme::light().colors();
    auto* label = new QLabel(text, parent);
    // Without this, QLabel would guess the format and could render a text containing tags as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(size, size);
    // The first arg call fills %1 and %2 together, which leaves %3 for the radius. Half of the
    // fixed size makes the square a circle: size 30 gives a radius of 15.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; font-weight: 700; }")
                             .arg(cssColor(c.primaryContainer), cssColor(c.onPrimaryContainer))
                             .arg(size / 2));
    return label;
}

} // namespace nidora::journal_ui
