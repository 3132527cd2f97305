/*
 * Declares a widget that keeps one of three reason lists selected in section_ and offers coroutine
 * operations to add, edit, delete and restore entries.
 */
#pragma once

#include "core/database/tables.h"
#include "core/providers/async_resource.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QButtonGroup;

namespace nidora {

class AppState;
namespace settingsui {
class LoadStateView;
}

// "Körülmények és jogcímek": the enrollment reasons and the meal and care fee exemption reasons.
class ReasonsTab : public QWidget {
    Q_OBJECT

public:
    enum Section { EnrollmentReasons, MealExemptions, CareExemptions };

    ReasonsTab(AppState& state, QWidget* parent = nullptr);

    Section section() const { return section_; }
    void selectSection(Section section);

    // These coroutines take records and strings by value, so each keeps its own copy in its frame
    // while suspended; a reference could outlive the caller's object.
    QCoro::Task<void> openReasonDialog(qint64 sortOrder, std::optional<db::EnrollmentReason> existing = std::nullopt);
    QCoro::Task<void> openExemptionDialog(QString category, qint64 sortOrder,
                                          std::optional<db::FeeExemptionReason> existing = std::nullopt);
    QCoro::Task<void> deleteReason(db::EnrollmentReason reason);
    QCoro::Task<void> deleteExemption(db::FeeExemptionReason reason);
    QCoro::Task<void> restoreDefaults();
    QCoro::Task<void> addItem();

private:
    void refresh();
    AsyncResourceBase& currentResource() const;
    qint64 nextSortOrder() const;

    // Held by reference, so the AppState must outlive the tab.
    AppState& state_;
    Section section_ = EnrollmentReasons;
    QButtonGroup* segments_;
    settingsui::LoadStateView* list_;
};

} // namespace nidora
