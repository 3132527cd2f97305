/*
 * Shows one help chapter as a card around an expansion tile and builds the costly part, the body
 * with gallery, paragraphs and tips, late. The constructor makes just the heading row: avatar,
 * title, picture count and summary. Opening the tile by hand, setExpanded and the page's filter
 * all lead to ensureBody, which builds the body once the card is both open and not hidden. Clicks
 * in the gallery leave through visualActivated together with the card's position, so the page
 * knows which chapter they belong to.
 */
#include "features/help/help_section_card.h"

#include "core/theme/app_theme.h"
#include "core/widgets/divider.h"
#include "core/widgets/expansion_tile.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "features/help/help_text_label.h"
#include "features/help/help_visual_card.h"
#include "features/help/logic/help_logic.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nidora {

// The table is built at the first call and kept for the later ones. An id that is not listed gets
// the general help icon, so a new chapter works before it has an entry here.
QString helpSectionIcon(const QString& sectionId) {
    static const QHash<QString, QString> icons = {
        {QStringLiteral("getting_started"), QStringLiteral("rocket_launch")},
        {QStringLiteral("dashboard"), QStringLiteral("dashboard")},
        {QStringLiteral("search"), QStringLiteral("search")},
        {QStringLiteral("enrollment"), QStringLiteral("badge")},
        {QStringLiteral("agreement"), QStringLiteral("handshake")},
        {QStringLiteral("books_ksh"), QStringLiteral("bar_chart")},
        {QStringLiteral("settings_templates"), QStringLiteral("description")},
        {QStringLiteral("cloud_backup"), QStringLiteral("cloud_done")},
        {QStringLiteral("users_audit"), QStringLiteral("manage_accounts")},
        {QStringLiteral("network_lan"), QStringLiteral("lan")},
        {QStringLiteral("group_journal"), QStringLiteral("military_tech")},
    };
    return icons.value(sectionId, QStringLiteral("help_outline"));
}

// Keeps a reference to the section, not a copy, and buildBody reads it much later, so the section
// must outlive the card.
HelpSectionCard::HelpSectionCard(const HelpSection& section, int position, QWidget* parent)
    : Card(parent), section_(section), position_(position) {
    setObjectName(QStringLiteral("helpSectionCard"));
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    contentLayout()->setContentsMargins(4, 4, 4, 4);
    contentLayout()->setSpacing(0);

    tile_ = new ExpansionTile(section.title, this);
    tile_->setObjectName(QStringLiteral("helpSectionTile"));
    auto* avatar = new QLabel;
    avatar->setFixedSize(40, 40);
    avatar->setAlignment(Qt::AlignCenter);
    // A radius of 20 on a 40 px square makes a full circle.
    avatar->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 20px;").arg(cssColor(withOpacity(c.primary, 0.12))));
    avatar->setPixmap(Icons::pixmap(helpSectionIcon(section.id), 22, c.primary, devicePixelRatioF()));
    tile_->setLeadingWidget(avatar);
    // A chapter without pictures gets no badge rather than a count of zero.
    if (!section.visuals.empty()) {
        auto* badge = new QWidget;
        badge->setObjectName(QStringLiteral("helpVisualCountBadge"));
        // A plain QWidget draws a style sheet background reliably with this attribute set; the
        // badge would otherwise risk staying transparent.
        badge->setAttribute(Qt::WA_StyledBackground);
        badge->setStyleSheet(QStringLiteral("#helpVisualCountBadge { background: %1; border-radius: 10px; }")
                                 .arg(cssColor(withOpacity(c.primary, 0.10))));
        auto* row = new QHBoxLayout(badge);
        row->setContentsMargins(7, 2, 9, 2);
        row->setSpacing(4);
        auto* icon = new QLabel(badge);
        icon->setPixmap(Icons::pixmap(QStringLiteral("photo_library"), 14, c.primary, devicePixelRatioF()));
        auto* count = plainLabel(QString::number(section.visuals.size()) + QStringLiteral(" ábra"), badge, 12,
                                 QFont::Bold, c.primary);
        count->setObjectName(QStringLiteral("helpVisualCount"));
        row->addWidget(icon);
        row->addWidget(count);
        tile_->setTitleBadge(badge);
    }
    tile_->setSubtitle(section.summary);
    stylePlainLabel(tile_->subtitleLabel(), 13, QFont::Normal, theme.mutedText());
    contentLayout()->addWidget(tile_);
    // Covers a click of the reader on the tile; setExpanded calls ensureBody itself and does not
    // depend on this signal.
    connect(tile_, &ExpansionTile::expandedChanged, this, [this](bool open) {
        if (open) ensureBody();
    });
}

bool HelpSectionCard::isExpanded() const {
    return tile_->isExpanded();
}

// The tile changes first because ensureBody looks at its state. On a hidden card just the state is
// kept, and the body follows when applyQuery shows the card and calls ensureBody.
void HelpSectionCard::setExpanded(bool expanded) {
    tile_->setExpanded(expanded);
    ensureBody();
}

void HelpSectionCard::ensureBody() {
    // Existing content makes further calls harmless. isHidden() asks for the card's own flag, not
    // for real visibility, so a card that the filter has shown gets its body even while the page
    // itself is not on screen yet.
    if (tile_->content() != nullptr || !tile_->isExpanded() || isHidden()) return;
    tile_->setContent(buildBody());
}

// Returns a widget without a parent, which ensureBody hands to the tile. Closing the tile does not
// discard it, since ensureBody builds again only when the tile has no content.
QWidget* HelpSectionCard::buildBody() {
    const AppTheme& theme = AppTheme::light();
    const ColorScheme& c = theme.colors();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("helpSectionBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setSpacing(0);
    layout->addWidget(divider(body));
    layout->addSpacing(12);
    if (!section_.visuals.empty()) {
        gallery_ = new HelpVisualGallery(section_.visuals, body);
        // The gallery knows just the index within the chapter; the card adds its position before
        // passing the click on.
        connect(gallery_, &HelpVisualGallery::visualActivated, this,
                [this](int index) { Q_EMIT visualActivated(position_, index); });
        layout->addWidget(gallery_);
        layout->addSpacing(16);
    }
    for (const QString& paragraph : section_.paragraphs) {
        // The paragraph goes through helpParagraphHtml because the label is set to rich text; the
        // tips below are shown as plain text and need no such step.
        auto* label =
            helpLabel(helpParagraphHtml(paragraph, 150), Qt::RichText, body, 14, QFont::Normal, c.onSurfaceVariant);
        label->setObjectName(QStringLiteral("helpParagraph"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
        layout->addSpacing(8);
    }
    for (const QString& tip : section_.tips) {
        auto* box = new QFrame(body);
        box->setObjectName(QStringLiteral("helpTip"));
        box->setAttribute(Qt::WA_StyledBackground);
        // The selector keeps the border and background on the box itself, so the icon and text
        // labels inside do not inherit them.
        box->setStyleSheet(QStringLiteral("#helpTip { background: %1; border: 1px solid %2; border-radius: 8px; }")
                               .arg(cssColor(c.infoState.container), cssColor(c.infoState.outline)));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* bulb = new QLabel(box);
        bulb->setPixmap(Icons::pixmap(QStringLiteral("lightbulb"), 20, c.infoState.content, devicePixelRatioF()));
        auto* text = helpLabel(tip, Qt::PlainText, box, 13, QFont::Normal, c.infoState.content);
        text->setObjectName(QStringLiteral("helpTipText"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The bulb stays level with the first line when a long tip wraps.
        row->addWidget(bulb, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        layout->addSpacing(4);
        layout->addWidget(box);
        layout->addSpacing(4);
    }
    return body;
}

} // namespace nidora
