#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace nidora {

enum class HelpVisualKind { slide, screenshot, detailCrop };

// "Infografika", "Képernyőkép", "Képrészlet".
QString helpVisualKindLabel(HelpVisualKind kind);

struct HelpVisualItem {
    QString imageAsset; // "assets/help/…"; read from the resources as ":/" + imageAsset
    HelpVisualKind kind = HelpVisualKind::screenshot;
    QString title;
    QString caption;
    QStringList notes;
};

struct HelpSection {
    QString id;
    QString title; // begins with "N. "
    QString summary;
    QStringList paragraphs;
    QStringList tips;
    std::vector<HelpVisualItem> visuals;
};

// The built-in guide, constant for the life of the program.
const std::vector<HelpSection>& helpSections();
const std::vector<HelpVisualItem>& helpPresentationSlides();

// The resource path of an asset named "assets/help/…".
inline QString helpAssetResourcePath(const QString& imageAsset) {
    return QStringLiteral(":/") + imageAsset;
}

} // namespace nidora
