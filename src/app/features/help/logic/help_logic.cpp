/*
 * Stateless helpers behind the help page. Chapters become lower-case search texts that are
 * filtered against an equally lowered query, paragraphs become escaped HTML, and sizes, picture
 * indexes and zooms are kept within bounds. The filter compares case-sensitively, so it relies on
 * normalizedHelpQuery and helpSectionSearchText having lowered both sides first.
 */
#include "features/help/logic/help_logic.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace nidora {

QString normalizedHelpQuery(const QString& text) {
    return text.trimmed().toLower();
}

QString helpSectionSearchText(const HelpSection& section) {
    QStringList parts;
    parts << section.title << section.summary << section.paragraphs << section.tips;
    for (const HelpVisualItem& visual : section.visuals)
        parts << visual.title << visual.caption << helpVisualKindLabel(visual.kind) << visual.notes;
    return parts.join(QLatin1Char(' ')).toLower();
}

std::vector<int> filterHelpSections(const std::vector<QString>& searchTexts, const QString& query) {
    std::vector<int> shown;
    shown.reserve(searchTexts.size());
    for (int i = 0; i < int(searchTexts.size()); ++i)
        if (query.isEmpty() || searchTexts[size_t(i)].contains(query)) shown.push_back(i);
    return shown;
}

// Indexes count from the bullet: "• Tipp: x" has its colon at 6 and returns 7. Index 3 is the
// lowest that leaves a character between "• " and the colon. Only the first colon counts, so one
// outside the range gives 0 even if a later one would fit.
int helpBoldHeadLength(const QString& paragraph) {
    if (!paragraph.startsWith(QStringLiteral("• "))) return 0;
    const int colon = int(paragraph.indexOf(QLatin1Char(':')));
    if (colon < 3 || colon > 67) return 0;
    return colon + 1;
}

namespace {

// The inner text is appended after arg(), so a "%1" typed in a paragraph stays as it is.
QString htmlBlock(const QString& inner, int lineHeightPercent) {
    return QStringLiteral("<div style=\"white-space:pre-wrap; line-height:%1%;\">").arg(lineHeightPercent) + inner +
           QStringLiteral("</div>");
}

// Escaping comes first; the other way round the inserted <br> would itself be escaped and show as
// text.
QString escaped(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

} // namespace

QString helpParagraphHtml(const QString& paragraph, int lineHeightPercent) {
    const int head = helpBoldHeadLength(paragraph);
    // The split uses raw positions, so each piece is escaped after cutting; an "&" grown to
    // "&amp;" would shift the head's end.
    if (head == 0) return htmlBlock(escaped(paragraph), lineHeightPercent);
    return htmlBlock(QStringLiteral("<b>") + escaped(paragraph.left(head)) + QStringLiteral("</b>") +
                         escaped(paragraph.mid(head)),
                     lineHeightPercent);
}

QString helpPlainHtml(const QString& text, int lineHeightPercent) {
    return htmlBlock(escaped(text), lineHeightPercent);
}

int helpGalleryColumns(int width, int visualCount) {
    if (width >= 1120 && visualCount >= 3) return 3;
    if (width >= 680 && visualCount >= 2) return 2;
    return 1;
}

int helpGalleryCardWidth(int width, int columns) {
    columns = std::max(columns, 1);
    // Integer division drops the remainder: 1120 px in 3 columns gives (1120 - 24) / 3 = 365.
    return std::max(0, (width - (columns - 1) * kHelpGallerySpacing) / columns);
}

bool helpSectionInitiallyOpen(bool expandAll, bool queryActive, int shownPosition) {
    return expandAll || queryActive || shownPosition == 0;
}

HelpVisualCounts helpVisualCounts(const std::vector<HelpSection>& sections,
                                  const std::vector<HelpVisualItem>& presentation) {
    HelpVisualCounts counts;
    counts.slides = int(presentation.size());
    for (const HelpSection& section : sections) {
        for (const HelpVisualItem& visual : section.visuals) {
            if (visual.kind == HelpVisualKind::screenshot) ++counts.screenshots;
            if (visual.kind == HelpVisualKind::detailCrop) ++counts.detailCrops;
        }
    }
    return counts;
}

int clampLightboxIndex(int index, int count) {
    if (count <= 0) return 0;
    // The early return keeps the upper bound from becoming -1, below the lower one, which
    // std::clamp doesn't allow.
    return std::clamp(index, 0, count - 1);
}

double clampLightboxZoom(double zoom) {
    // NaN fails both comparisons in std::clamp and would come back unchanged.
    if (std::isnan(zoom)) return kLightboxMinZoom;
    return std::clamp(zoom, kLightboxMinZoom, kLightboxMaxButtonZoom);
}

double followedLightboxZoom(double storedZoom, double viewScale) {
    return std::abs(viewScale - storedZoom) > 0.02 ? viewScale : storedZoom;
}

QString lightboxZoomText(double zoom) {
    // Rounded, not cut: 1.15 * 100.0 lands just under 115 in floating point and still reads
    // "115%".
    return QString::number(std::lround(zoom * 100.0)) + QLatin1Char('%');
}

QString lightboxSubLine(const QString& title, int index, int count) {
    return title + QStringLiteral("  •  ") + QString::number(index + 1) + QStringLiteral(" / ") +
           QString::number(count) + QStringLiteral("  (← / → billentyűkkel is lapozható)");
}

} // namespace nidora
