#pragma once

#include "core/help/help_content.h"
#include "core/widgets/card.h"

namespace nidora {

class ExpansionTile;
class HelpVisualGallery;

// One help chapter as an expandable card: avatar, bold title with its picture count, summary;
// opened, the gallery, the paragraphs and the tips. The body is built the first time it is shown.
class HelpSectionCard : public Card {
    Q_OBJECT

public:
    HelpSectionCard(const HelpSection& section, int position, QWidget* parent = nullptr);

    int position() const { return position_; }
    const HelpSection& section() const { return section_; }
    ExpansionTile* tile() const { return tile_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    // Builds the body when the card is open and shown (calling again changes nothing).
    void ensureBody();
    // Null until the body is built or when the chapter has no pictures.
    HelpVisualGallery* gallery() const { return gallery_; }

Q_SIGNALS:
    void visualActivated(int position, int visualIndex);

private:
    QWidget* buildBody();

    const HelpSection& section_;
    int position_;
    ExpansionTile* tile_ = nullptr;
    HelpVisualGallery* gallery_ = nullptr;
};

// The icon of a chapter by its id.
QString helpSectionIcon(const QString& sectionId);

} // namespace nidora
