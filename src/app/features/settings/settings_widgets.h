#pragma once

#include "core/providers/async_resource.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QMouseEvent;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace nidora {

class AuthenticatedUser;

namespace settingsui {

// A caption above a field.
QWidget* labeledField(const QString& caption, QWidget* field, QWidget* parent);
QLineEdit* lineEdit(const QString& objectName, QWidget* parent, const QString& placeholder = {});
// Masks with "•" (the style's default character differs).
void maskWithBullets(QLineEdit* edit, bool masked);
QLabel* heading(const QString& text, QWidget* parent, int pixelSize = 18);
QLabel* mutedText(const QString& text, QWidget* parent);
QWidget* divider(QWidget* parent);

// A list row that reacts to a click anywhere outside its buttons.
class ClickableRow : public QWidget {
public:
    ClickableRow(QWidget* parent, std::function<void()> onClick);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onClick_;
};

// A round badge with a short text (a number, a dash).
QLabel* circleBadge(const QString& text, QWidget* parent, const QColor& fg, const QColor& bg, int size = 36);

// "yyyy. MM. dd. HH:mm" (or with seconds) of an ISO-8601 text in local time; unchanged when it does
// not parse.
QString localTime(const QString& iso, bool withSeconds);

// The usual places of a loaded list: a centred progress indicator while loading, "Hiba: " and the
// error when it failed, a centred text when empty, else the content.
class LoadStateView : public QWidget {
public:
    explicit LoadStateView(QWidget* parent, const QString& emptyText = {});
    void showLoading();
    void showError(const QString& message);
    void showEmpty();
    // The content page, shown; its layout is cleared by clearContent().
    QVBoxLayout* showContent();
    void clearContent();
    QString stateName() const; // "loading", "error", "empty", "content" (tests)
    QLabel* errorLabel() const { return error_; }

private:
    QStackedWidget* stack_;
    QLabel* error_;
    QLabel* empty_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
};

} // namespace settingsui

} // namespace nidora
