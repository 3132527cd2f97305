#pragma once

#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;

namespace nidora {

// A header line that shows or hides the content below it (help sections, optional form parts).
class ExpansionTile : public QWidget {
    Q_OBJECT

public:
    explicit ExpansionTile(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setLeadingIcon(const QString& iconName);
    // In place of the leading icon (an avatar); the tile takes ownership.
    void setLeadingWidget(QWidget* widget);
    // A small widget right after the title text (a count badge); the tile takes ownership.
    void setTitleBadge(QWidget* badge);
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

    // The tile takes ownership; a previous content widget is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!expanded_); }

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshChevron();

    QFrame* header_ = nullptr;
    QLabel* leading_ = nullptr;
    QWidget* leadingWidget_ = nullptr;
    QHBoxLayout* titleRow_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* chevron_ = nullptr;
    QWidget* content_ = nullptr;
    bool expanded_ = false;
};

} // namespace nidora
