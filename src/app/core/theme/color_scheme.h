#pragma once

#include <QColor>

namespace nidora {

// A state shown on a pale box (the network chip, the sign-in error, an alert's warning icon): the
// box, its border and what is written or drawn on it. The content of the error state also marks a
// destructive action.
struct StateColors {
    QColor container, outline, content;
};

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
    // Fixed shades rather than tones of the seed, so that a state reads the same on every seed.
    StateColors infoState, successState, warningState, errorState;
};

} // namespace nidora
