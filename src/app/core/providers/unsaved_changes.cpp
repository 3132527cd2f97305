/*
 * Holds one registration at a time: a later markDirty() replaces the label and both callbacks, and
 * clear() drops them without running either.
 */
#include "core/providers/unsaved_changes.h"

namespace nidora {

UnsavedChangesNotifier::UnsavedChangesNotifier(QObject* parent) : QObject(parent) {}

void UnsavedChangesNotifier::markDirty(std::optional<QString> formLabel, std::function<QCoro::Task<void>()> onSave,
                                       std::function<void()> onDiscard) {
    state_ = UnsavedChangesState{true, std::move(formLabel), std::move(onSave), std::move(onDiscard)};
    Q_EMIT changed(state_);
}

void UnsavedChangesNotifier::clear() {
    // Clearing a clean state announces nothing.
    if (!state_.dirty) return;
    state_ = UnsavedChangesState{};
    Q_EMIT changed(state_);
}

} // namespace nidora
