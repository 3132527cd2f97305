#pragma once

#include <QPushButton>
#include <QToolButton>

class QKeyEvent;

namespace nidora {

// Material's common buttons: filled (the main action), tonal, outlined and text. Enter presses a
// focused button as Space does; a button becomes its dialog's default only when made so
// (setDefault), never by taking the focus, so Enter in a field always means the dialog's main action.
class Button : public QPushButton {
    Q_OBJECT

public:
    enum class Variant { Filled, Tonal, Outlined, Text };

    explicit Button(const QString& text, Variant variant = Variant::Filled, QWidget* parent = nullptr);
    // iconName: a name of Icons; the icon takes the variant's text colour.
    Button(const QString& iconName, const QString& text, Variant variant, QWidget* parent = nullptr);

    Variant variant() const { return variant_; }
    void setVariant(Variant variant);
    QString iconName() const { return iconName_; }
    void setIconName(const QString& iconName);
    // An action that deletes, discards or ends something: the variant in the error state's red.
    bool isDestructive() const { return destructive_; }
    void setDestructive(bool destructive);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    Variant variant_;
    QString iconName_;
    bool destructive_ = false;
};

// A round, borderless button showing one icon; the tooltip says what it does. Enter presses it
// when focused, as Space does.
class IconButton : public QToolButton {
    Q_OBJECT

public:
    IconButton(const QString& iconName, const QString& toolTip, QWidget* parent = nullptr, int iconSize = 20,
               const QColor& color = {});

    void setIconName(const QString& iconName, const QColor& color = {});
    QString iconName() const { return iconName_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString iconName_;
};

// Enter or Return without modifiers (the keypad's Enter included).
bool isEnterKey(const QKeyEvent* event);

} // namespace nidora
