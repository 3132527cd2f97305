/*
 * Shows a row of joined buttons of which one is selected. current_ holds the selection, and
 * restyle carries it over to the check marks, icons and style sheets, so each change of current_
 * is followed by a restyle. A click also emits chosen, while setCurrentIndex and setLabels change
 * the selection silently. The button group's ids equal the positions in segments_, which is why a
 * clicked id can be used directly as an index.
 */
#include "core/widgets/segmented_selector.h"

#include "core/theme/app_theme.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace nidora {

SegmentedSelector::SegmentedSelector(const QStringList& labels, QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), group_(new QButtonGroup(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    group_->setExclusive(true);
    // idClicked comes from clicks, not from setChecked, so restyle cannot trigger this handler
    // again. current_ is updated before chosen is emitted, so receivers already see the new state.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == current_) return;
        current_ = id;
        restyle();
        Q_EMIT chosen(id);
    });
    setLabels(labels);
}

// Rebuilds all the buttons, so pointers obtained from segment() earlier are no longer valid
// afterwards. The selected position is kept if it still exists.
void SegmentedSelector::setLabels(const QStringList& labels) {
    for (QPushButton* b : segments_) {
        group_->removeButton(b);
        delete b;
    }
    segments_.clear();
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(plainButtonText(labels[i]), this);
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(16, 16));
        group_->addButton(button, i);
        layout_->addWidget(button);
        segments_ << button;
    }
    // With position 2 selected and only two new labels, the selection falls back to 0; no signal
    // tells of it. An empty list also ends at 0.
    if (current_ >= segments_.size()) current_ = 0;
    restyle();
}

// Changes the text in place, keeping the button and the selection; an index out of range is
// ignored.
void SegmentedSelector::setLabel(int index, const QString& label) {
    if (index < 0 || index >= segments_.size()) return;
    const QString text = plainButtonText(label);
    if (segments_[index]->text() != text) segments_[index]->setText(text);
}

QString SegmentedSelector::label(int index) const {
    if (index < 0 || index >= segments_.size()) return {};
    // Undoes the doubling of plainButtonText: "R&&D" on the button is returned as "R&D".
    return segments_[index]->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

int SegmentedSelector::count() const {
    return int(segments_.size());
}

void SegmentedSelector::setCurrentIndex(int index) {
    if (index < 0 || index >= segments_.size() || index == current_) return;
    current_ = index;
    restyle();
}

// Null for an index outside the row. The button stays owned by the selector.
QPushButton* SegmentedSelector::segment(int index) const {
    return index >= 0 && index < segments_.size() ? segments_[index] : nullptr;
}

void SegmentedSelector::restyle() {
    const ColorScheme& c = AppTheme::light().colors();
    const int n = int(segments_.size());
    for (int i = 0; i < n; ++i) {
        QPushButton* b = segments_[i];
        const bool selected = i == current_;
        // An exclusive group refuses to uncheck its checked button directly. When the selection
        // moves from 0 to 2, the call for 0 has no effect, and checking 2 is what releases it.
        b->setChecked(selected);
        b->setIcon(selected ? Icons::icon(QStringLiteral("check"), c.onSecondaryContainer) : QIcon());
        // Only the outer corners of the row are rounded; a single segment is both first and last
        // and gets all four. Later segments drop their left border, so neighbours share one line
        // instead of showing two.
        const QString left = i == 0 ? QStringLiteral("18px") : QStringLiteral("0");
        const QString right = i == n - 1 ? QStringLiteral("18px") : QStringLiteral("0");
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; %4"
                                        "border-top-left-radius: %5; border-bottom-left-radius: %5;"
                                        "border-top-right-radius: %6; border-bottom-right-radius: %6;"
                                        "padding: 0 14px; min-height: 34px; font-weight: 600; }"
                                        "QPushButton:hover { background: %7; }"
                                        "QPushButton:disabled { color: %8; }")
                             .arg(cssColor(selected ? c.secondaryContainer : c.surface),
                                  cssColor(selected ? c.onSecondaryContainer : c.onSurface), cssColor(c.outline),
                                  i > 0 ? QStringLiteral("border-left: none;") : QString(), left, right,
                                  cssColor(selected ? blend(c.secondaryContainer, c.onSecondaryContainer, 0.08)
                                                    : withOpacity(c.onSurface, 0.08)),
                                  cssColor(withOpacity(c.onSurface, 0.38))));
    }
}

} // namespace nidora
