#pragma once

#include <QColor>

namespace nidora {

// The colour roles of the light theme, Material 3 names. The status roles (success, warning)
// are our own, built the same way, for pills and snackbars.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor shadow, scrim;
    QColor success, onSuccess, successContainer, onSuccessContainer;
    QColor warning, onWarning, warningContainer, onWarningContainer;
};

} // namespace nidora
