#pragma once

#include "core/help/help_content.h"

#include <QString>

#include <vector>

namespace nidora {

// What the help page filters by: the query trimmed and in lower case; empty means no query.
QString normalizedHelpQuery(const QString& text);

// A chapter's searchable text: title, summary, paragraphs, tips, then per visual its title,
// caption, kind label and notes, joined with single blanks, in lower case.
QString helpSectionSearchText(const HelpSection& section);

// The positions (in `searchTexts`, one per chapter in order) of the chapters to show for `query`
// (already normalized): all without a query, else those containing it as a plain substring.
std::vector<int> filterHelpSections(const std::vector<QString>& searchTexts, const QString& query);

// The length of a bullet paragraph's bold head ("• " ... first ":" inclusive), or 0 when the
// paragraph has none: it must begin with "• " and its first colon stand at index 3 to 67.
int helpBoldHeadLength(const QString& paragraph);

// A paragraph as rich text built from escaped pieces: its bold head (helpBoldHeadLength) in bold,
// blanks and line breaks kept, with the line height in percent.
QString helpParagraphHtml(const QString& paragraph, int lineHeightPercent);
// Plain text (a caption) as rich text with the line height in percent.
QString helpPlainHtml(const QString& text, int lineHeightPercent);

// The gallery's column count for the width it has and the chapter's number of visuals.
int helpGalleryColumns(int width, int visualCount);
// The width of one card: the columns share what the 12 px gaps leave.
int helpGalleryCardWidth(int width, int columns);
inline constexpr int kHelpGallerySpacing = 12;

// Whether a chapter card starts open: everything with expand-all or while a query is active,
// else only the first one listed.
bool helpSectionInitiallyOpen(bool expandAll, bool queryActive, int shownPosition);

// The counts the presentation banner shows; a visual listed in two chapters counts twice.
struct HelpVisualCounts {
    int slides = 0;
    int screenshots = 0;
    int detailCrops = 0;
};
HelpVisualCounts helpVisualCounts(const std::vector<HelpSection>& sections,
                                  const std::vector<HelpVisualItem>& presentation);

// --- the picture viewer --------------------------------------------------------------------------

inline constexpr double kLightboxMinZoom = 1.0;
inline constexpr double kLightboxMaxButtonZoom = 3.5;
inline constexpr double kLightboxZoomStep = 0.5;
// The free zoom (wheel, pinch) goes further than the buttons.
inline constexpr double kLightboxMaxFreeZoom = 4.0;

// An opening index limited to the list (0 for an empty one).
int clampLightboxIndex(int index, int count);
// A zoom limited to what the buttons may set.
double clampLightboxZoom(double zoom);
// The stored zoom after the viewer's scale became `viewScale`: it follows only a change of more
// than 0.02.
double followedLightboxZoom(double storedZoom, double viewScale);
// "150%".
QString lightboxZoomText(double zoom);
// "<title>  •  <position from 1> / <count>  (← / → billentyűkkel is lapozható)".
QString lightboxSubLine(const QString& title, int index, int count);

} // namespace nidora
