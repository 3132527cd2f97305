#include "features/ksh/ksh_validation_banner.h"

#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nidora {

namespace {
constexpr int kListMaxHeight = 160;
} // namespace

KshValidationBanner::KshValidationBanner(std::function<void(const QString&)> openChild, QWidget* parent)
    : QFrame(parent), openChild_(std::move(openChild)) {
    setObjectName(QStringLiteral("kshValidationBanner"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 8, 8);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setFixedSize(22, 22);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    text_ = plainLabel(QString(), this, 13, QFont::DemiBold, QColor());
    text_->setObjectName(QStringLiteral("bannerText"));
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    toggle_ = new Button(QStringLiteral("expand_more"), QString(), Button::Variant::Text, this);
    toggle_->setObjectName(QStringLiteral("bannerToggle"));
    connect(toggle_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    layout->addLayout(row);

    divider_ = new QFrame(this);
    divider_->setFixedHeight(1);
    layout->addWidget(divider_);
    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("bannerIssues"));
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setMaximumHeight(kListMaxHeight);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(area_);
    refresh();
}

KshValidationBanner::Form KshValidationBanner::formOf(const KshReportData& report) {
    const bool balanced = report.isMathematicallyBalanced();
    if (balanced && report.warningCount() == 0) return Form::Confirmation;
    if (report.blockingErrorCount() > 0 || !balanced) return Form::Error;
    return Form::Warning;
}

QString KshValidationBanner::messageOf(const KshReportData& report) {
    const QString L = report.lastColumnLetter();
    switch (formOf(report)) {
    case Form::Confirmation:
        return QStringLiteral("Belső matematikai ellenőrzés RENDBEN: a–%1 oszlopösszeg (%2 fő) = fiú+lány (%3+%4) = "
                              "telephelyi összeg (%5 fő) = május 31-i aktív létszám (%6 fő).")
            .arg(L)
            .arg(report.classifiedTotal())
            .arg(report.classifiedBoys())
            .arg(report.classifiedGirls())
            .arg(report.nurseryClassifiedTotal())
            .arg(report.rows.size());
    case Form::Error:
        return QStringLiteral("Matematikai eltérés! Aktív létszám: %1 fő ≠ a–%2 oszlopösszeg: %3 fő (%4 hibás "
                              "bejegyzés, %5 figyelmeztetés).")
            .arg(report.rows.size())
            .arg(L)
            .arg(report.classifiedTotal())
            .arg(report.blockingErrorCount())
            .arg(report.warningCount());
    case Form::Warning:
        break;
    }
    return QStringLiteral("Matematikai összeg egyezik (%1 fő), de %2 kiegészítő figyelmeztetés van (pl. hiányzó nem "
                          "vagy bölcsőde).")
        .arg(report.classifiedTotal())
        .arg(report.warningCount());
}

QString KshValidationBanner::issueLine(const OsapValidationIssue& issue) {
    return QStringLiteral("%1 (#%2, %3): %4")
        .arg(issue.childName, issue.legacyId ? QString::number(*issue.legacyId) : QStringLiteral("-"),
             issue.nurseryName, issue.message);
}

QString KshValidationBanner::message() const {
    return text_->text();
}

void KshValidationBanner::setReport(std::shared_ptr<const KshReportData> report) {
    report_ = std::move(report);
    rebuildList();
    refresh();
}

void KshValidationBanner::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    refresh();
}

void KshValidationBanner::rebuildList() {
    delete area_->takeWidget();
    list_ = nullptr;
    if (!report_ || report_->issues.empty()) return;
    const ColorScheme& c = AppTheme::light().colors();
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("bannerIssueList"));
    auto* layout = new QVBoxLayout(list_);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(2);
    for (const OsapValidationIssue& issue : report_->issues) {
        auto* line = new QWidget(list_);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        const bool error = issue.severity == OsapIssueSeverity::Error;
        auto* mark = new QLabel(line);
        mark->setPixmap(Icons::pixmap(error ? QStringLiteral("cancel") : QStringLiteral("info"), 16,
                                      error ? c.error : c.warning, devicePixelRatioF()));
        row->addWidget(mark, 0, Qt::AlignVCenter);
        QLabel* text = plainLabel(issueLine(issue), line, 12, QFont::Normal, c.onSurface);
        text->setObjectName(QStringLiteral("bannerIssueText"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        auto* open = new Button(QStringLiteral("Adatlap"), Button::Variant::Text, line);
        open->setObjectName(QStringLiteral("bannerIssueOpen"));
        open->setStyleSheet(QStringLiteral("min-height: 24px; padding: 0 8px;"));
        open->setFixedHeight(26);
        const QString id = issue.childId;
        connect(open, &QPushButton::clicked, this, [this, id] {
            if (openChild_) openChild_(id);
        });
        row->addWidget(open, 0, Qt::AlignVCenter);
        layout->addWidget(line);
    }
    area_->setWidget(list_);
}

void KshValidationBanner::refresh() {
    const ColorScheme& c = AppTheme::light().colors();
    form_ = report_ ? formOf(*report_) : Form::Confirmation;
    QColor background, border, foreground;
    QString iconName;
    switch (form_) {
    case Form::Confirmation:
        background = c.successContainer;
        border = c.success;
        foreground = c.onSuccessContainer;
        iconName = QStringLiteral("check_circle");
        break;
    case Form::Error:
        background = c.errorContainer;
        border = c.error;
        foreground = c.onErrorContainer;
        iconName = QStringLiteral("error");
        break;
    case Form::Warning:
        background = c.warningContainer;
        border = c.warning;
        foreground = c.onWarningContainer;
        iconName = QStringLiteral("warning");
        break;
    }
    setStyleSheet(QStringLiteral("QFrame#kshValidationBanner { background: %1; border: 1px solid %2; border-radius: "
                                 "10px; }")
                      .arg(cssColor(background), cssColor(border)));
    icon_->setPixmap(Icons::pixmap(iconName, 22, border, devicePixelRatioF()));
    text_->setText(report_ ? messageOf(*report_) : QString());
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, foreground);
    text_->setPalette(palette);
    divider_->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(withOpacity(border, 0.4))));

    const bool withList = form_ != Form::Confirmation;
    toggle_->setVisible(withList);
    if (report_) {
        toggle_->setText(expanded_ ? QStringLiteral("Lista elrejtése")
                                   : QStringLiteral("Érintett gyermekek (%1)").arg(report_->issues.size()));
        toggle_->setIconName(expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    }
    const bool open = withList && expanded_;
    divider_->setVisible(open);
    area_->setVisible(open);
    if (open && list_) {
        list_->adjustSize();
        area_->setFixedHeight(std::min(kListMaxHeight, list_->sizeHint().height()));
    }
}

} // namespace nidora
