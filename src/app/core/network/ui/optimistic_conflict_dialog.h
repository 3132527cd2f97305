#pragma once

#include "core/network/network_errors.h"
#include "core/network/network_models.h"

#include <QCoroTask>
#include <QDialog>

namespace nidora {

// Asks what to do with a save that someone else's newer save refused.
class OptimisticConflictDialog : public QDialog {
    Q_OBJECT
public:
    OptimisticConflictDialog(const QString& message, QWidget* parent = nullptr);
    ConflictResolution resolution() const { return resolution_; }

private:
    ConflictResolution resolution_ = ConflictResolution::Cancel;
};

// Opens the dialog over `parent` and completes with the answer; closing it otherwise is cancel.
QCoro::Task<ConflictResolution> showOptimisticConflictDialog(QWidget* parent, OptimisticConflictException error);

} // namespace nidora
