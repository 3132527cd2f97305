#include "core/help/help_content.h"

namespace nidora {

QString helpVisualKindLabel(HelpVisualKind kind) {
    switch (kind) {
    case HelpVisualKind::slide:
        return QStringLiteral("Infografika");
    case HelpVisualKind::screenshot:
        return QStringLiteral("Képernyőkép");
    case HelpVisualKind::detailCrop:
        return QStringLiteral("Képrészlet");
    }
    return {};
}

const std::vector<HelpSection>& helpSections() {
    static const std::vector<HelpSection> sections;
    return sections;
}

const std::vector<HelpVisualItem>& helpPresentationSlides() {
    static const std::vector<HelpVisualItem> slides;
    return slides;
}

} // namespace nidora
