#pragma once

#include "core/ksh/ksh_age_calculator.h"
#include "features/ksh/ksh_drilldown_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

namespace nidora {

class AppState;
class Button;
class Chip;
class HuDateField;
class KshRosterTab;
struct KshTabActions;
class KshValidationBanner;

// Page 5 of the shell: the OSAP 1203 age-group statistics of the whole register for one service
// type, year and reference date, checked, shown in four tabs and exported for the upload.
// The report is built once for every change of its inputs (the children, a filter) and serves
// the body, the tab titles, the banner and the export alike.
class KshReportScreen : public QWidget {
    Q_OBJECT

public:
    explicit KshReportScreen(AppState& state, QWidget* parent = nullptr);
    ~KshReportScreen() override;

    OsapServiceType serviceType() const { return serviceType_; }
    int targetYear() const { return targetYear_; }
    QString refDateIso() const { return refDateIso_; }
    const std::optional<QString>& selectedNursery() const { return selectedNursery_; }
    bool onlyActive() const { return onlyActive_; }
    std::optional<KshAgeGroup> selectedAgeGroup() const { return selectedAgeGroup_; }

    // What the controls do.
    void setServiceType(OsapServiceType type);             // clears the age-group filter
    void setTargetYear(int year);                          // and the reference date to 31 May of it
    void setRefDateIso(const std::optional<QString>& iso); // none (a cleared field) changes nothing
    void resetRefDate();                                   // 31 May of the target year
    void setSelectedNursery(const std::optional<QString>& name);
    void setOnlyActive(bool onlyActive);
    void setSelectedAgeGroup(std::optional<KshAgeGroup> group);

    // The report of the current inputs; null while the children are not read.
    std::shared_ptr<const KshReportData> report() const { return report_; }
    // "Bölcsőde (271) • Fordulónap: 2025. 05. 31. • … • …"
    QString filterSummary() const;
    // "2025  (2024/2025 nev. év)"
    static QString yearEntryText(int year);
    // The years the year list offers, latest first.
    std::vector<int> yearChoices() const;

    // Selects the child and shows the admission application page.
    void openChildForm(const QString& childId);
    // Opens the drill-down without waiting for it; returns the dialog.
    KshDrilldownDialog* showChildDrilldownDialog(const QString& title, const QString& subtitle,
                                                 const KshSummaryList& summaries,
                                                 const std::optional<KshRowList>& rows);
    KshDrilldownDialog* openDrilldown() const { return drilldown_; }

    // The export button's action: builds the file, asks where, writes it atomically, tells where.
    QCoro::Task<void> exportCsv();
    // The print button's action: the PRINT audit entry, then the preview of the report's PDF while
    // the page lives. A failing audit write ends it without a preview.
    QCoro::Task<void> printPdf();

    QTabWidget* tabs() const { return tabs_; }
    KshValidationBanner* banner() const { return banner_; }
    KshRosterTab* rosterTab() const { return roster_; }

Q_SIGNALS:
    // The body was redrawn from a new report.
    void reportChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QWidget* parent, QVBoxLayout* layout);
    void buildFilters(QWidget* parent, QVBoxLayout* layout);
    void refreshYearChoices();
    void refreshNurseryChoices();
    void refreshFilterControls();
    void onChildrenChanged();
    void rebuild();
    void refreshViews();
    void refreshRoster();
    KshTabActions tabActions();
    void replaceTab(int index, QWidget* page);
    HuDateTime referenceDate() const;

    AppState& state_;
    OsapServiceType serviceType_ = OsapServiceType::Bolcsode271;
    int targetYear_ = 0;
    QString refDateIso_;
    std::optional<QString> selectedNursery_;
    bool onlyActive_ = true;
    std::optional<KshAgeGroup> selectedAgeGroup_;
    std::shared_ptr<const KshReportData> report_;
    std::shared_ptr<const std::vector<ChildSummary>> childrenSnapshot_;
    const ChildSummary* snapshotSource_ = nullptr;
    bool updatingControls_ = false;
    bool following_ = false; // reads once first shown

    QLabel* subtitle_ = nullptr;
    Button* csvButton_ = nullptr;
    Button* pdfButton_ = nullptr;
    QComboBox* serviceBox_ = nullptr;
    QComboBox* yearBox_ = nullptr;
    HuDateField* dateField_ = nullptr;
    Chip* may31Chip_ = nullptr;
    QComboBox* nurseryBox_ = nullptr;
    Chip* activeChip_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* error_ = nullptr;
    KshValidationBanner* banner_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    KshRosterTab* roster_ = nullptr;
    QPointer<KshDrilldownDialog> drilldown_;
};

} // namespace nidora
