/*
 * Shows whether a statistics report adds up, as a coloured line with an optional list of its
 * issues. A report comes in through setReport(), which hands it to the list model and then calls
 * refresh(). That derives the form, colours, text, toggle and list height from the report and the
 * expanded flag, so a change to either has to end in refresh(). The lines of the list are painted
 * by a delegate, not built from widgets. Painting and hit testing take the button's place from one
 * function, and a press ends in openIssue(), which passes the child's id to the callback.
 */
#include "features/ksh/ksh_validation_banner.h"

#include "core/theme/app_theme.h"
#include "core/widgets/button.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"
#include "features/ksh/ksh_open_buttons.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace nidora {

namespace {

constexpr int kListMaxHeight = 160;
constexpr int kLineHeight = 26;
constexpr int kButtonWidth = 76;

// Shared by the delegate's paint() and openButtonRect(), so the area that reacts is the area
// drawn. For a line at x 0, 500 wide and 26 high, right() is 499, so the button starts at x 419,
// is 76 wide and 24 high.
QRect buttonRectIn(const QRect& line) {
    return QRect(line.right() - kButtonWidth - 4, line.top() + 1, kButtonWidth, line.height() - 2);
}

// Mark, one elided line (the whole of it as tooltip) and the "Adatlap" text button, painted: a
// register with many defects has thousands of lines (ksh_open_buttons.h).
class IssueDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Has to stay the same for every row: the view is set to uniform item sizes, and refresh()
    // computes the list height from kLineHeight without asking the delegate.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), kLineHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ColorScheme& c = AppTheme::light().colors();
        const QRect r = option.rect;
        // The severity arrives as a plain bool under Qt::UserRole + 1, the role
        // KshBannerIssueModel::data() fills for this purpose.
        const bool error = index.data(Qt::UserRole + 1).toBool();
        p->save();
        if (option.state & QStyle::State_MouseOver) p->fillRect(r, withOpacity(c.onSurface, 0.04));
        Icons::paint(*p, QRect(r.left() + 2, r.top() + (r.height() - 16) / 2, 16, 16),
                     error ? QStringLiteral("cancel") : QStringLiteral("info"), error ? c.error : c.warning);
        const QRect button = buttonRectIn(r);
        QFont font = option.font;
        font.setPixelSize(12);
        p->setFont(font);
        p->setPen(c.onSurface);
        // The text starts at 26: 2 pixels of margin, the 16-pixel mark and a gap of 8. It ends 8
        // pixels before the button, so a 500-pixel line leaves 385 pixels for it.
        const QRect text(r.left() + 26, r.top(), button.left() - 8 - (r.left() + 26), r.height());
        // Measured with the same 12-pixel font the painter has set; with another font the cut
        // would miss the real width. The full line stays readable through the model's tooltip
        // role.
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        p->setFont(font);
        paintOpenButtonFocus(p, option, button);
        p->setPen(c.primary);
        p->drawText(button, Qt::AlignCenter, QStringLiteral("Adatlap"));
        p->restore();
    }
};

} // namespace

// Stands outside the unnamed namespace because the header forward-declares it as
// nidora::KshBannerIssueModel. It copies no issues: a row number is an index into the issues of
// the shared report.
class KshBannerIssueModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The swap happens between begin and end of a reset, so the view drops indexes that pointed
    // into the former report. Holding a shared_ptr keeps the issues alive as long as rows refer to
    // them.
    void setReport(std::shared_ptr<const KshReportData> report) {
        beginResetModel();
        report_ = std::move(report);
        endResetModel();
    }
    // Unchecked: the caller must make sure that a report is set and the row is in range. data()
    // and openIssue() both do so before calling.
    const OsapValidationIssue& issue(int row) const { return report_->issues[std::size_t(row)]; }
    // A valid parent has no rows because the list is flat. Without a report the count is 0, which
    // also makes openIssue() turn down any index.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !report_ ? 0 : int(report_->issues.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !report_) return {};
        const OsapValidationIssue& i = issue(index.row());
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return KshValidationBanner::issueLine(i);
        if (role == Qt::UserRole) return i.childId;
        if (role == Qt::UserRole + 1) return i.severity == OsapIssueSeverity::Error;
        return {};
    }

private:
    std::shared_ptr<const KshReportData> report_;
};

// Builds the widgets once; what depends on the report is left to refresh(). The closing call to it
// gives the banner a defined look before the first report: confirmation colours, no text, toggle
// and list hidden.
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
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("bannerIssues"));
    model_ = new KshBannerIssueModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new IssueDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // Both callbacks work with row numbers and go back through the banner, so a press takes the
    // same route as a direct call of openIssue().
    pressOpenButtons(
        list_, [this](int row) { return openButtonRect(row); }, [this](int row) { openIssue(row); });
    layout->addWidget(list_);
    refresh();
}

// An imbalance alone is enough for Error, even with no blocking error counted. A balanced report
// with 3 warnings gives Warning; add one blocking error to it and it becomes Error.
KshValidationBanner::Form KshValidationBanner::formOf(const KshReportData& report) {
    const bool balanced = report.isMathematicallyBalanced();
    if (balanced && report.warningCount() == 0) return Form::Confirmation;
    if (report.blockingErrorCount() > 0 || !balanced) return Form::Error;
    return Form::Warning;
}

// Each chained arg() fills the lowest-numbered marker still left, so the calls must follow the
// order of the markers. The Error text starts with the row count and the Confirmation text with
// the column letter, hence the different first calls.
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
    // One arg() call with four values replaces the markers in a single pass, so a name or message
    // that itself contains "%2" is left as it is. A missing legacy id shows as "-".
    return QStringLiteral("%1 (#%2, %3): %4")
        .arg(issue.childName, issue.legacyId ? QString::number(*issue.legacyId) : QStringLiteral("-"),
             issue.nurseryName, issue.message);
}

QString KshValidationBanner::message() const {
    return text_->text();
}

// The model gets the report before refresh() runs, since refresh() reads the model's row count for
// the list height. expanded_ is left alone: a list that was open comes back open after a report in
// between that had nothing to list.
void KshValidationBanner::setReport(std::shared_ptr<const KshReportData> report) {
    report_ = std::move(report);
    model_->setReport(report_);
    refresh();
}

void KshValidationBanner::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    refresh();
}

QRect KshValidationBanner::openButtonRect(int index) const {
    return buttonRectIn(list_->visualRect(model_->index(index, 0)));
}

// The id is copied out before the callback runs, so it stays valid even if the callback leads to a
// new report and the old issues are released.
void KshValidationBanner::openIssue(int index) {
    if (index < 0 || index >= model_->rowCount()) return;
    const QString id = model_->issue(index).childId;
    if (openChild_) openChild_(id);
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
    // The selector names this frame because a bare QFrame rule would reach the children too:
    // QLabel derives from QFrame, so icon, text and divider would each get a border.
    setStyleSheet(QStringLiteral("QFrame#kshValidationBanner { background: %1; border: 1px solid %2; border-radius: "
                                 "10px; }")
                      .arg(cssColor(background), cssColor(border)));
    icon_->setPixmap(Icons::pixmap(iconName, 22, border, devicePixelRatioF()));
    text_->setText(report_ ? messageOf(*report_) : QString());
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, foreground);
    text_->setPalette(palette);
    divider_->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(withOpacity(border, 0.4))));

    // The confirmation form hides toggle and list whatever expanded_ says, but does not reset the
    // flag.
    const bool withList = form_ != Form::Confirmation;
    toggle_->setVisible(withList);
    if (report_) {
        toggle_->setText(expanded_ ? QStringLiteral("Lista elrejtése")
                                   : QStringLiteral("Érintett gyermekek (%1)").arg(report_->issues.size()));
        toggle_->setIconName(expanded_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    }
    const bool open = withList && expanded_;
    divider_->setVisible(open);
    list_->setVisible(open);
    // Two spare pixels on top of the lines, capped at 160: 3 issues give 80, 6 give 158, and 7
    // would need 184, so from there on the list scrolls.
    if (open) list_->setFixedHeight(std::min(kListMaxHeight, model_->rowCount() * kLineHeight + 2));
}

} // namespace nidora
