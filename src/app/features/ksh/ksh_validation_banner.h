#pragma once

#include "core/ksh/ksh_age_calculator.h"

#include <QFrame>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace nidora {

class Button;

// The balance check above the statistics tabs: a confirmation, an error or a warning line, and
// for the last two the list of affected children, each with a way to open the child's record.
class KshValidationBanner : public QFrame {
    Q_OBJECT

public:
    enum class Form { Confirmation, Error, Warning };

    explicit KshValidationBanner(std::function<void(const QString&)> openChild, QWidget* parent = nullptr);

    // Keeps whether the list is open.
    void setReport(std::shared_ptr<const KshReportData> report);

    Form form() const { return form_; }
    QString message() const;
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    Button* toggleButton() const { return toggle_; }
    QScrollArea* issueArea() const { return area_; }

    static Form formOf(const KshReportData& report);
    static QString messageOf(const KshReportData& report);
    // "<childName> (#<legacyId>, <nurseryName>): <message>"
    static QString issueLine(const OsapValidationIssue& issue);

private:
    void refresh();
    void rebuildList();

    std::function<void(const QString&)> openChild_;
    std::shared_ptr<const KshReportData> report_;
    Form form_ = Form::Confirmation;
    bool expanded_ = false;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    Button* toggle_ = nullptr;
    QFrame* divider_ = nullptr;
    QScrollArea* area_ = nullptr;
    QWidget* list_ = nullptr;
};

} // namespace nidora
