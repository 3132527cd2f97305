#pragma once

#include "core/ksh/ksh_age_calculator.h"

#include <QFrame>
#include <QRect>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QVBoxLayout;

namespace nidora {

class Button;
class KshBannerIssueModel;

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
    // The issue lines: one per issue, each with its "Adatlap" button (pointer, or Enter/Space on
    // the current line).
    QListView* issueList() const { return list_; }
    QRect openButtonRect(int index) const;
    void openIssue(int index);

    static Form formOf(const KshReportData& report);
    static QString messageOf(const KshReportData& report);
    // "<childName> (#<legacyId>, <nurseryName>): <message>"
    static QString issueLine(const OsapValidationIssue& issue);

private:
    void refresh();

    std::function<void(const QString&)> openChild_;
    std::shared_ptr<const KshReportData> report_;
    Form form_ = Form::Confirmation;
    bool expanded_ = false;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    Button* toggle_ = nullptr;
    QFrame* divider_ = nullptr;
    QListView* list_ = nullptr;
    KshBannerIssueModel* model_ = nullptr;
};

} // namespace nidora
