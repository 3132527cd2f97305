#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace nidora {

// The registration of one form with unsaved edits. The shell reads it before it switches pages,
// signs out or exits, and runs the save or the discard as the user chooses.
struct UnsavedChangesState {
    bool dirty = false;
    std::optional<QString> formLabel;          // shown when asking the user about leaving the form
    std::function<QCoro::Task<void>()> onSave; // empty: none; completes when saved
    std::function<void()> onDiscard;           // empty: none
};

class UnsavedChangesNotifier : public QObject {
    Q_OBJECT
public:
    explicit UnsavedChangesNotifier(QObject* parent = nullptr);

    const UnsavedChangesState& state() const { return state_; }
    bool isDirty() const { return state_.dirty; }

    // Registers this form as dirty; replaces any earlier registration.
    void markDirty(std::optional<QString> formLabel, std::function<QCoro::Task<void>()> onSave,
                   std::function<void()> onDiscard);
    // Back to not dirty; announces nothing when already clean.
    void clear();

Q_SIGNALS:
    void changed(const UnsavedChangesState& state);

private:
    UnsavedChangesState state_;
};

} // namespace nidora
