/*
 * Shows a warning while other editors have the same child record open, and hides itself otherwise.
 * Each stateChanged signal of the controller and each change of the child id leads to rebuild(),
 * which asks the controller's state for the current editors and derives text and visibility from
 * that alone, so nothing has to be kept in step by hand.
 */
#include "core/network/ui/child_presence_banner.h"

#include "core/network/network_controller.h"
#include "core/theme/app_theme.h"
#include "core/widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace nidora {

ChildPresenceBanner::ChildPresenceBanner(NetworkController& controller, QString childId, QWidget* parent)
    : QWidget(parent), controller_(&controller), childId_(std::move(childId)) {
    setObjectName(QStringLiteral("childPresenceBanner"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // selector below names the object, so the border and background do not spread to the labels
    // inside.
    setAttribute(Qt::WA_StyledBackground, true);
    const ColorScheme& c = AppTheme::light().colors();
    setStyleSheet(QStringLiteral("QWidget#childPresenceBanner { background: %1; border: 1px solid %2;"
                                 " border-radius: 12px; }")
                      .arg(cssColor(c.warningContainer), cssColor(c.warning)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(QStringLiteral("groups"), 24, c.onWarningContainer, devicePixelRatioF()));
    icon->setFixedSize(24, 24);
    layout->addWidget(icon, 0, Qt::AlignTop);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("childPresenceText"));
    // Names of people and devices are shown literally; with automatic detection, markup in a name
    // would be rendered.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, c.onWarningContainer);
    label_->setPalette(p);
    layout->addWidget(label_, 1);
    connect(&controller, &NetworkController::stateChanged, this, &ChildPresenceBanner::rebuild);
    // Sets the initial state, as the signal only reports later changes. It must follow the
    // creation of label_, which rebuild() uses.
    rebuild();
}

void ChildPresenceBanner::setChildId(const QString& childId) {
    childId_ = childId;
    rebuild();
}

QString ChildPresenceBanner::text() const {
    return label_->text();
}

QString ChildPresenceBanner::editorLabels(const std::vector<PresenceEditor>& editors) {
    QStringList labels;
    for (const PresenceEditor& e : editors) {
        // One person with the record open twice on the same device gives the same label and is
        // listed once; the same person on two devices appears twice. First-seen order is kept.
        const QString label = e.fullName + QStringLiteral(" (") + e.deviceName + QStringLiteral(")");
        if (!labels.contains(label)) labels << label;
    }
    return labels.join(QStringLiteral(", "));
}

void ChildPresenceBanner::rebuild() {
    // Without a controller or a child id there is nobody to look up, so the banner hides as it
    // does for an empty result.
    const std::vector<PresenceEditor> editors = controller_ && !childId_.isEmpty()
                                                    ? controller_->state().editorsForChild(childId_)
                                                    : std::vector<PresenceEditor>();
    if (editors.empty()) {
        // The text is cleared as well, so text() returns nothing stale while the banner is hidden.
        label_->clear();
        setVisible(false);
        return;
    }
    label_->setText(QStringLiteral("Figyelem – ezt a gyermeket jelenleg más is megnyitotta: ") + editorLabels(editors) +
                    QStringLiteral(". Mentés előtt egyeztessetek, hogy ne írjátok felül egymás munkáját!"));
    setVisible(true);
}

} // namespace nidora
