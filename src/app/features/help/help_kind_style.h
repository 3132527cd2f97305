#pragma once

#include "core/help/help_content.h"

#include <QColor>
#include <QString>

namespace nidora {

// The colour tells a picture's kind, on the help page and in the lightbox alike.
struct HelpKindStyle {
    QColor color;
    QString iconName;
    QString label;
};

inline HelpKindStyle helpKindStyle(HelpVisualKind kind) {
    switch (kind) {
    case HelpVisualKind::slide:
        return {QColor::fromRgba(0xFF5B4BDB), QStringLiteral("menu_book"), helpVisualKindLabel(kind)};
    case HelpVisualKind::screenshot:
        return {QColor::fromRgba(0xFF0E7490), QStringLiteral("desktop_windows"), helpVisualKindLabel(kind)};
    case HelpVisualKind::detailCrop:
        return {QColor::fromRgba(0xFF138FA9), QStringLiteral("crop"), helpVisualKindLabel(kind)};
    }
    return {QColor::fromRgba(0xFF0E7490), QStringLiteral("image"), helpVisualKindLabel(kind)};
}

} // namespace nidora
