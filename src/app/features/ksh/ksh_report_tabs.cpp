#include "features/ksh/ksh_report_tabs.h"

#include "core/theme/app_theme.h"
#include "core/widgets/chip.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/icons.h"
#include "core/widgets/plain_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace nidora {

namespace {

const ColorScheme& colors() {
    return AppTheme::light().colors();
}
QColor accent() {
    return colors().primary;
}
QColor tint(const QColor& color, double opacity = 0.10) {
    return blend(colors().surface, color, opacity);
}
QColor muted() {
    return AppTheme::light().mutedText();
}
// Line 01 and the institution total.
QColor infoBackground() {
    return blend(colors().surface, colors().secondary, 0.10);
}

using CellStyle = KshCellStyle;

KshCell* addCell(QGridLayout* grid, int row, int column, const QString& text, const CellStyle& style) {
    auto* cell = new KshCell(text, style, grid->parentWidget());
    grid->addWidget(cell, row, column);
    return cell;
}

// A heading over a small second line, both on the heading tint.
void addTwoLineHeader(QGridLayout* grid, int row, int column, const QString& top, const QString& bottom,
                      const QColor& topColor, QFont::Weight topWeight) {
    CellStyle style{tint(accent(), 0.12), topColor, topWeight, 13, Qt::AlignRight | Qt::AlignVCenter};
    style.subText = bottom;
    style.subColor = colors().onSurfaceVariant;
    addCell(grid, row, column, top, style);
}

void addHeader(QGridLayout* grid, int row, int column, const QString& text, bool numeric) {
    addCell(grid, row, column, text,
            {tint(accent(), 0.12), colors().onSurfaceVariant, QFont::DemiBold, 13,
             (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter});
}

QFrame* newTable(QWidget* parent, QGridLayout** grid) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("kshTable"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("QFrame#kshTable { background: %1; border: 1px solid %2; }")
                             .arg(cssColor(colors().surface), cssColor(colors().outlineVariant)));
    *grid = new QGridLayout(frame);
    (*grid)->setContentsMargins(0, 0, 0, 0);
    (*grid)->setSpacing(0);
    frame->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return frame;
}

// The scrolling page of a tab: its content stays at its natural width, left-aligned.
QWidget* scrollingPage(QWidget* content, const QString& objectName) {
    auto* area = new QScrollArea;
    area->setObjectName(objectName);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 16, 16, 16);
    row->addWidget(content, 0, Qt::AlignTop | Qt::AlignLeft);
    row->addStretch(1);
    area->setWidget(holder);
    return area;
}

QLabel* hint(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent, 12, QFont::Normal, muted());
    label->setWordWrap(true);
    return label;
}

QWidget* kpiRow(QWidget* parent, const std::vector<KshKpiCard*>& cards) {
    auto* row = new QWidget(parent);
    auto* flow = new FlowLayout(row, 12, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    for (KshKpiCard* card : cards) {
        card->setParent(row);
        flow->addWidget(card);
    }
    return row;
}

QString persons(std::size_t n) {
    return QStringLiteral("%1 fő").arg(n);
}

} // namespace

// ---- KshKpiCard ----

KshKpiCard::KshKpiCard(const QString& caption, const QString& value, const QString& iconName, const QColor& accentColor,
                       QWidget* parent)
    : QFrame(parent), caption_(caption), value_(value) {
    setObjectName(QStringLiteral("kshKpiCard"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(195);
    setStyleSheet(QStringLiteral("QFrame#kshKpiCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(cssColor(tint(accentColor, 0.08)), cssColor(withOpacity(accentColor, 0.45))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(iconName, 26, accentColor, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* captionLabel = plainLabel(QString(), this, 12, QFont::Normal, muted());
    captionLabel->setObjectName(QStringLiteral("kpiCaption"));
    const int width = 195 - 24 - 26 - 10 - 2;
    captionLabel->setText(captionLabel->fontMetrics().elidedText(caption, Qt::ElideRight, width));
    captionLabel->setToolTip(caption);
    QLabel* valueLabel = plainLabel(value, this, 20, QFont::Bold, accentColor);
    valueLabel->setObjectName(QStringLiteral("kpiValue"));
    texts->addWidget(captionLabel);
    texts->addWidget(valueLabel);
    row->addLayout(texts, 1);
}

// ---- KshCell ----

KshCell::KshCell(const QString& text, const KshCellStyle& style, QWidget* parent)
    : QWidget(parent), text_(text), style_(style) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QFont KshCell::textFont() const {
    QFont f = font();
    f.setPixelSize(style_.pixelSize);
    f.setWeight(style_.weight);
    return f;
}

QFont KshCell::subFont() const {
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Normal);
    return f;
}

QSize KshCell::sizeHint() const {
    const QFontMetrics main(textFont());
    int width = main.horizontalAdvance(text_);
    int height = main.height();
    if (!style_.subText.isEmpty()) {
        const QFontMetrics sub(subFont());
        width = std::max(width, sub.horizontalAdvance(style_.subText));
        height += sub.height();
    }
    return QSize(width + 24, height + 15);
}

void KshCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    if (style_.background.isValid()) p.fillRect(r, style_.background);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colors().outlineVariant);
    const QRect inner = r.adjusted(12, 7, -12, -8);
    p.setFont(textFont());
    p.setPen(style_.color.isValid() ? style_.color : colors().onSurface);
    if (style_.subText.isEmpty()) {
        p.drawText(inner, int(style_.align), text_);
        return;
    }
    const int top = QFontMetrics(textFont()).height();
    const Qt::Alignment horizontal = style_.align & Qt::AlignHorizontal_Mask;
    p.drawText(QRect(inner.left(), inner.top(), inner.width(), top), int(horizontal | Qt::AlignVCenter), text_);
    p.setFont(subFont());
    p.setPen(style_.subColor.isValid() ? style_.subColor : colors().onSurfaceVariant);
    p.drawText(QRect(inner.left(), inner.top() + top, inner.width(), inner.height() - top),
               int(horizontal | Qt::AlignTop), style_.subText);
}

void KshCell::setAction(std::function<void()> action) {
    action_ = std::move(action);
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void KshCell::click() {
    if (action_) action_();
}

void KshCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) {
        auto action = action_; // the action may rebuild the view this cell belongs to
        action();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- tab 1 ----

QWidget* buildOsapMatrixTab(const KshReportData& report, const KshTabActions& actions) {
    const ColorScheme& c = colors();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("kshMatrixContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const QString L = report.lastColumnLetter();
    const QString tableLabel = osapTableLabel(report.serviceType);

    std::vector<KshKpiCard*> cards = {
        new KshKpiCard(QStringLiteral("Aktív beíratott (máj. 31.)"), persons(report.rows.size()),
                       QStringLiteral("groups"), accent()),
        new KshKpiCard(QStringLiteral("OSAP besorolt (a–%1)").arg(L), persons(report.classifiedTotal()),
                       QStringLiteral("fact_check"), accent()),
        new KshKpiCard(QStringLiteral("Fiúk"), persons(report.classifiedBoys()), QStringLiteral("boy"), accent()),
        new KshKpiCard(QStringLiteral("Lányok"), persons(report.classifiedGirls()), QStringLiteral("girl"), accent()),
    };
    if (report.anomalyTotal() > 0)
        cards.push_back(new KshKpiCard(QStringLiteral("Anomália (ki nem sorolt)"), persons(report.anomalyTotal()),
                                       QStringLiteral("warning"), c.error));
    layout->addWidget(kpiRow(page, cards));
    layout->addWidget(hint(QStringLiteral("Kattints bármelyik számra az adott OSAP cellába tartozó gyermekek "
                                          "névsorának megtekintéséhez!"),
                           page));

    QGridLayout* grid = nullptr;
    QFrame* table = newTable(page, &grid);
    table->setObjectName(QStringLiteral("kshOsapMatrix"));
    addHeader(grid, 0, 0, QStringLiteral("Sor"), false);
    addHeader(grid, 0, 1, QStringLiteral("OSAP 1203 megnevezés"), false);
    int column = 2;
    for (KshAgeGroup g : report.columns)
        addTwoLineHeader(grid, 0, column++, kshColumn(g) + QStringLiteral(")"), kshShortLabel(g), accent(),
                         QFont::Bold);
    addTwoLineHeader(grid, 0, column, QStringLiteral("Összesen"), QStringLiteral("(a–%1)").arg(L), c.onSurface,
                     QFont::ExtraBold);

    // A tappable number; every cell, zero ones too, opens the children behind it.
    auto clickableCell = [&](int row, int col, int count, const QString& dialogTitle, const QString& dialogSubtitle,
                             const KshRowList& rows, bool bold, const QColor& lineBackground, const QColor& bgColor) {
        CellStyle style;
        style.align = Qt::AlignRight | Qt::AlignVCenter;
        if (count > 0) {
            style.background = bgColor.isValid() ? bgColor : tint(accent(), 0.10);
            style.color = accent();
            style.weight = QFont::Bold;
        } else {
            style.background = lineBackground;
            style.color = muted();
            style.weight = bold ? QFont::Bold : QFont::Normal;
        }
        KshCell* cell = addCell(grid, row, col, QString::number(count), style);
        cell->setObjectName(QStringLiteral("kshMatrixCell"));
        cell->setProperty("dialogTitle", dialogTitle);
        auto drilldown = actions.drilldown;
        const KshRowList copy = rows;
        cell->setAction([drilldown, dialogTitle, dialogSubtitle, copy] {
            if (drilldown) drilldown(dialogTitle, dialogSubtitle, {}, copy);
        });
    };

    struct Line {
        QString code, text, subtitle, titleSuffix, totalTitle;
        const KshRowList KshGroupBucket::*list; // none for line 01
        int total;
        QColor background;
        bool bold;
    };
    std::vector<Line> lines = {
        {QStringLiteral("01"), QStringLiteral("Beíratott gyermekek összesen"),
         tableLabel + QStringLiteral(" • 01. sor"), QStringLiteral("Összesen"),
         QStringLiteral("Összes besorolt gyermek (a–%1)").arg(L), nullptr, report.classifiedTotal(), infoBackground(),
         true},
        {QStringLiteral("02"), QStringLiteral("ebből: fiú"), tableLabel + QStringLiteral(" • 02. sor"),
         QStringLiteral("Fiúk"), QStringLiteral("Összes fiú (a–%1)").arg(L), &KshGroupBucket::boys,
         report.classifiedBoys(), QColor(), false},
        {QStringLiteral("03"), QStringLiteral("ebből: lány"), tableLabel + QStringLiteral(" • 03. sor"),
         QStringLiteral("Lányok"), QStringLiteral("Összes lány (a–%1)").arg(L), &KshGroupBucket::girls,
         report.classifiedGirls(), QColor(), false},
    };
    if (report.classifiedUnspecified() > 0)
        lines.push_back({QStringLiteral("–"), QStringLiteral("nem nincs megadva (javítandó)"),
                         QStringLiteral("Hiányzó nem mező"), QStringLiteral("Nem nincs megadva"),
                         QStringLiteral("Nem nincs megadva (összesen)"), &KshGroupBucket::unspecifiedGender,
                         report.classifiedUnspecified(), c.warningContainer, false});
    int row = 1;
    for (const Line& line : lines) {
        CellStyle text{line.background, c.onSurface, line.bold ? QFont::Bold : QFont::Normal};
        CellStyle code = text;
        code.weight = line.code == u"01" ? QFont::Bold : QFont::DemiBold;
        addCell(grid, row, 0, line.code, code);
        addCell(grid, row, 1, line.text, text);
        int col = 2;
        for (const KshGroupBucket& b : report.columnBuckets) {
            const KshRowList rows = line.list ? b.*line.list : b.allRows();
            clickableCell(row, col++, int(rows.size()),
                          QStringLiteral("%1) %2 – %3").arg(kshColumn(b.group), kshLabel(b.group), line.titleSuffix),
                          line.subtitle, rows, line.bold, line.background, QColor());
        }
        KshRowList all;
        for (const KshGroupBucket& b : report.columnBuckets) {
            const KshRowList rows = line.list ? b.*line.list : b.allRows();
            all.insert(all.end(), rows.begin(), rows.end());
        }
        clickableCell(row, col, line.total, line.totalTitle, line.subtitle, all, true, line.background,
                      line.list ? QColor() : tint(accent(), 0.22));
        ++row;
    }
    layout->addWidget(table, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return scrollingPage(page, QStringLiteral("kshMatrixTab"));
}

// ---- tab 2 ----

QWidget* buildFlow13Tab(const KshReportData& report, const KshTabActions& actions) {
    const ColorScheme& c = colors();
    const Osap13FlowData& flow = report.flow;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("kshFlowContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* period = new QFrame(page);
    period->setObjectName(QStringLiteral("kshPeriodBox"));
    period->setAttribute(Qt::WA_StyledBackground);
    period->setStyleSheet(QStringLiteral("QFrame#kshPeriodBox { background: %1; border: 1px solid %2; border-radius: "
                                         "8px; }")
                              .arg(cssColor(tint(accent(), 0.06)), cssColor(withOpacity(accent(), 0.35))));
    auto* periodRow = new QHBoxLayout(period);
    periodRow->setContentsMargins(12, 8, 12, 8);
    auto* calendar = new QLabel(period);
    calendar->setPixmap(Icons::pixmap(QStringLiteral("calendar_month"), 20, accent(), page->devicePixelRatioF()));
    periodRow->addWidget(calendar);
    QLabel* periodText = plainLabel(QStringLiteral("1.3. tábla időszaka: %1  •  Az újonnan felvettek életkora a "
                                                   "felvétel TÉNYLEGES napjára számítva!")
                                        .arg(flow.periodLabel()),
                                    period, 13, QFont::DemiBold, c.onSurface);
    periodText->setObjectName(QStringLiteral("kshPeriodText"));
    periodText->setWordWrap(true);
    periodRow->addWidget(periodText, 1);
    layout->addWidget(period);

    layout->addWidget(
        kpiRow(page, {new KshKpiCard(QStringLiteral("Újonnan felvett (össz.)"), persons(flow.admitted.size()),
                                     QStringLiteral("person_add"), accent()),
                      new KshKpiCard(QStringLiteral("20h–11 hó korban felvett"), persons(flow.admittedUnder12m.size()),
                                     QStringLiteral("child_care"), accent()),
                      new KshKpiCard(QStringLiteral("12–23 hó korban felvett"), persons(flow.admitted12To23m.size()),
                                     QStringLiteral("child_friendly"), accent()),
                      new KshKpiCard(QStringLiteral("Elutasított kérelem"), persons(flow.rejected.size()),
                                     QStringLiteral("block"), c.error),
                      new KshKpiCard(QStringLiteral("Véglegesen távozó"), persons(flow.departed.size()),
                                     QStringLiteral("logout"), c.warning),
                      new KshKpiCard(QStringLiteral("Sikertelen beszoktatás"), persons(flow.failedAdaptation.size()),
                                     QStringLiteral("sentiment_dissatisfied"), accent())}));
    layout->addWidget(
        hint(QStringLiteral("Kattints bármelyik sorra a hozzátartozó gyermekek névsorának megnyitásához:"), page));

    QGridLayout* grid = nullptr;
    QFrame* table = newTable(page, &grid);
    table->setObjectName(QStringLiteral("kshFlowTable"));
    addHeader(grid, 0, 0, QStringLiteral("Kód"), false);
    addHeader(grid, 0, 1, QStringLiteral("OSAP 1203 – 1.3. tábla mutató"), false);
    addHeader(grid, 0, 2, QStringLiteral("Létszám"), true);
    int row = 1;
    const QString periodLabel = flow.periodLabel();
    auto flowRow = [&](const QString& code, const QString& label, int count, bool highlight,
                       const std::optional<KshRowList>& kshRows, const KshSummaryList& summaries) {
        const QColor background = highlight ? tint(accent(), 0.07) : QColor();
        KshCell* cells[] = {
            addCell(grid, row, 0, code, {background, highlight ? accent() : c.onSurface, QFont::Bold}),
            addCell(grid, row, 1, label, {background, c.onSurface, highlight ? QFont::Bold : QFont::Normal}),
            addCell(grid, row, 2, persons(std::size_t(count)),
                    {background, count == 0 ? muted() : accent(), QFont::Bold, 13, Qt::AlignRight | Qt::AlignVCenter}),
        };
        auto drilldown = actions.drilldown;
        const QString title = code + QStringLiteral(" – ") + label;
        for (KshCell* cell : cells) {
            cell->setObjectName(QStringLiteral("kshFlowCell"));
            cell->setProperty("code", code);
            cell->setAction([drilldown, title, periodLabel, kshRows, summaries] {
                if (drilldown) drilldown(title, periodLabel, summaries, kshRows);
            });
        }
        ++row;
    };
    flowRow(QStringLiteral("1.3.1"), QStringLiteral("Nevelési évben újonnan felvett gyermekek összesen"),
            int(flow.admitted.size()), true, flow.admitted, {});
    flowRow(QStringLiteral("1.3.1a"),
            QStringLiteral("ebből: 20 hetes – 11 hónapos korban felvett gyermekek (felvétel napjára számítva)"),
            int(flow.admittedUnder12m.size()), true, flow.admittedUnder12m, {});
    flowRow(QStringLiteral("1.3.1b"),
            QStringLiteral("ebből: 12–23 hónapos korban felvett gyermekek (felvétel napjára számítva)"),
            int(flow.admitted12To23m.size()), true, flow.admitted12To23m, {});
    flowRow(QStringLiteral("1.3.1c"), QStringLiteral("ebből: 24 hónapos és idősebb korban felvett gyermekek"),
            int(flow.admitted24mPlus.size()), false, flow.admitted24mPlus, {});
    if (!flow.admittedAnomalies.empty())
        flowRow(QStringLiteral("1.3.1!"),
                QStringLiteral("ebből: hiányzó születési dátumú vagy < 20 hetes felvett (ellenőrizendő)"),
                int(flow.admittedAnomalies.size()), false, flow.admittedAnomalies, {});
    flowRow(QStringLiteral("1.3.2"), QStringLiteral("Időszakban elutasított felvételi kérelmek"),
            int(flow.rejected.size()), false, std::nullopt, flow.rejected);
    flowRow(QStringLiteral("1.3.3"), QStringLiteral("Időszakban véglegesen távozó gyermekek"),
            int(flow.departed.size()), false, std::nullopt, flow.departed);
    flowRow(QStringLiteral("1.3.4"), QStringLiteral("Időszakban sikertelen beszoktatások"),
            int(flow.failedAdaptation.size()), false, std::nullopt, flow.failedAdaptation);
    layout->addWidget(table, 0, Qt::AlignLeft);

    if (flow.nurseries.size() >= 2) {
        QLabel* heading =
            plainLabel(QStringLiteral("1.3. tábla telephelyi bontásban"), page, 15, QFont::Bold, c.onSurface);
        heading->setObjectName(QStringLiteral("kshFlowSitesHeading"));
        layout->addSpacing(8);
        layout->addWidget(heading);
        QGridLayout* sites = nullptr;
        QFrame* siteTable = newTable(page, &sites);
        siteTable->setObjectName(QStringLiteral("kshFlowSites"));
        const QString headings[] = {QStringLiteral("Telephely"),       QStringLiteral("Új felvett"),
                                    QStringLiteral("20h–11 hó"),       QStringLiteral("12–23 hó"),
                                    QStringLiteral("Elutasított"),     QStringLiteral("Távozó"),
                                    QStringLiteral("Sikertelen besz.")};
        for (int i = 0; i < 7; ++i) addHeader(sites, 0, i, headings[i], i > 0);
        int r = 1;
        for (const Osap13NurseryFlow& site : flow.nurseries) {
            const CellStyle number{QColor(), c.onSurface, QFont::Normal, 13, Qt::AlignRight | Qt::AlignVCenter};
            CellStyle bold = number;
            bold.weight = QFont::Bold;
            addCell(sites, r, 0, site.nurseryName, {QColor(), c.onSurface, QFont::Normal});
            addCell(sites, r, 1, QString::number(site.admitted.size()), bold);
            addCell(sites, r, 2, QString::number(site.admittedUnder12m.size()), number);
            addCell(sites, r, 3, QString::number(site.admitted12To23m.size()), number);
            addCell(sites, r, 4, QString::number(site.rejected.size()), number);
            addCell(sites, r, 5, QString::number(site.departed.size()), number);
            addCell(sites, r, 6, QString::number(site.failedAdaptation.size()), number);
            ++r;
        }
        layout->addWidget(siteTable, 0, Qt::AlignLeft);
    }
    layout->addStretch(1);
    return scrollingPage(page, QStringLiteral("kshFlowTab"));
}

// ---- tab 3 ----

QWidget* buildNurseryMatrixTab(const KshReportData& report, const KshTabActions& actions) {
    const ColorScheme& c = colors();
    if (report.nurseryBreakdowns.empty()) {
        QLabel* empty =
            plainLabel(QStringLiteral("Nincs megjeleníthető telephelyi adat."), nullptr, 14, QFont::Normal, muted());
        empty->setObjectName(QStringLiteral("kshNurseryEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("kshNurseryContent"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString L = report.lastColumnLetter();
    const QString tableLabel = osapTableLabel(report.serviceType);
    const bool withAnomalies = report.anomalyTotal() > 0;

    QGridLayout* grid = nullptr;
    QFrame* table = newTable(page, &grid);
    table->setObjectName(QStringLiteral("kshNurseryMatrix"));
    addHeader(grid, 0, 0, QStringLiteral("Bölcsődei telephely"), false);
    int col = 1;
    for (KshAgeGroup g : report.columns)
        addHeader(grid, 0, col++, kshColumn(g) + QStringLiteral(") ") + kshShortLabel(g), true);
    addHeader(grid, 0, col++, QStringLiteral("Összesen (a–%1)").arg(L), true);
    if (withAnomalies) addHeader(grid, 0, col, QStringLiteral("Anomália"), true);

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    auto drilldown = actions.drilldown;
    int row = 1;
    for (const KshNurseryBreakdown& site : report.nurseryBreakdowns) {
        addCell(grid, row, 0, site.nurseryName, {QColor(), c.onSurface, QFont::Medium});
        col = 1;
        for (KshAgeGroup g : report.columns) {
            const KshRowList& rows = site.rowsFor(g);
            const int n = int(rows.size());
            KshCell* cell =
                addCell(grid, row, col++, QString::number(n),
                        {QColor(), n > 0 ? accent() : muted(), n > 0 ? QFont::Bold : QFont::Normal, 13, right});
            cell->setObjectName(QStringLiteral("kshNurseryCell"));
            const QString title = QStringLiteral("%1 – %2) %3").arg(site.nurseryName, kshColumn(g), kshLabel(g));
            const KshRowList copy = rows;
            cell->setAction([drilldown, title, tableLabel, copy] {
                if (drilldown) drilldown(title, tableLabel, {}, copy);
            });
        }
        KshCell* total = addCell(grid, row, col++, QString::number(site.classifiedTotal()),
                                 {QColor(), c.onSurface, QFont::Bold, 13, right});
        total->setObjectName(QStringLiteral("kshNurseryTotal"));
        const QString title = site.nurseryName + QStringLiteral(" – Összesen");
        const KshRowList all = site.allRows();
        total->setAction([drilldown, title, tableLabel, all] {
            if (drilldown) drilldown(title, tableLabel, {}, all);
        });
        if (withAnomalies) {
            const int n = int(site.anomalies.size());
            addCell(grid, row, col, QString::number(n), {QColor(), n > 0 ? c.error : muted(), QFont::Bold, 13, right});
        }
        ++row;
    }
    const QColor info = infoBackground();
    addCell(grid, row, 0, QStringLiteral("INTÉZMÉNYI ÖSSZESEN"), {info, c.onSurface, QFont::Bold});
    col = 1;
    for (const KshGroupBucket& b : report.columnBuckets)
        addCell(grid, row, col++, QString::number(b.total()), {info, c.onSurface, QFont::Bold, 13, right});
    addCell(grid, row, col++, QString::number(report.classifiedTotal()), {info, c.onSurface, QFont::Bold, 13, right});
    if (withAnomalies)
        addCell(grid, row, col, QString::number(report.anomalyTotal()), {info, c.error, QFont::Bold, 13, right});
    layout->addWidget(table, 0, Qt::AlignLeft);
    layout->addStretch(1);
    return scrollingPage(page, QStringLiteral("kshNurseryTab"));
}

// ---- roster ----

namespace {
enum RosterColumn { Position, Legacy, Name, Gender, Birth, Age, Group, Admission, Departure, Site, Status, Count };

QString dashIfEmpty(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? *text : QStringLiteral("–");
}
} // namespace

KshRosterModel::KshRosterModel(QObject* parent) : QAbstractTableModel(parent) {}

void KshRosterModel::setRows(KshRowList rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int KshRosterModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}
int KshRosterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count;
}

QVariant KshRosterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[] = {
        "Ssz.",        "Ny.sz.",   "Gyermek neve", "Nem",      "Születési idő", "Életkor (hét / hó)",
        "OSAP oszlop", "Felvétel", "Távozás",      "Bölcsőde", "Státusz"};
    return section >= 0 && section < Count ? QString::fromUtf8(titles[section]) : QVariant();
}

QVariant KshRosterModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const KshChildRow& row = rows_[std::size_t(index.row())];
    const db::ChildrenData& c = row.child();
    const bool anomaly = isKshAnomaly(row.ageGroup);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Position:
            return QStringLiteral("%1.").arg(index.row() + 1);
        case Legacy:
            return c.legacyId ? QString::number(*c.legacyId) : QString();
        case Name:
            return c.fullName;
        case Gender:
            return c.gender ? *c.gender : QStringLiteral("–");
        case Birth:
            return HuDateUtils::formatHu(c.birthDate);
        case Age:
            return row.ageFormatted();
        case Group:
            return kshColumn(row.ageGroup) + QStringLiteral(") ") + kshShortLabel(row.ageGroup);
        case Admission:
            return row.admissionDate ? kshDisplayDate(*row.admissionDate) : QStringLiteral("–");
        case Departure:
            return row.departureDate ? kshDisplayDate(*row.departureDate) : QStringLiteral("–");
        case Site:
            return dashIfEmpty(row.summary().assignedNurseryName);
        case Status:
            return c.status ? *c.status : QStringLiteral("–");
        }
        return {};
    case Qt::FontRole:
        if (index.column() == Name || index.column() == Group) {
            QFont font = AppTheme::light().font();
            font.setWeight(index.column() == Name ? QFont::DemiBold : QFont::Bold);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (index.column() == Group) return anomaly ? colors().error : accent();
        return {};
    case Qt::BackgroundRole:
        if (anomaly) return tint(colors().error, 0.08);
        return {};
    case Qt::UserRole:
        return c.id;
    default:
        return {};
    }
}

KshRosterTab::KshRosterTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kshRosterTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    chips_ = new QWidget(this);
    chips_->setObjectName(QStringLiteral("kshRosterChips"));
    auto* flow = new FlowLayout(chips_, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chips_);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(colors().outlineVariant)));
    layout->addWidget(divider);

    auto* stack = new QStackedWidget(this);
    stack->setObjectName(QStringLiteral("kshRosterStack"));
    empty_ = plainLabel(QStringLiteral("Nincs gyermek ebben a szűrésben."), stack, 14, QFont::Normal, muted());
    empty_->setObjectName(QStringLiteral("kshRosterEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    stack->addWidget(empty_);
    table_ = new QTableView(stack);
    table_->setObjectName(QStringLiteral("kshRosterTable"));
    model_ = new KshRosterModel(table_);
    table_->setModel(model_);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(30);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->setCursor(Qt::PointingHandCursor);
    const int widths[] = {52, 60, 190, 56, 108, 150, 110, 100, 100, 150, 140};
    for (int i = 0; i < int(std::size(widths)); ++i) table_->setColumnWidth(i, widths[i]);
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const QString id = model_->data(index, Qt::UserRole).toString();
        if (!id.isEmpty() && actions_.openChild) actions_.openChild(id);
    });
    stack->addWidget(table_);
    layout->addWidget(stack, 1);
}

bool KshRosterTab::showsEmptyText() const {
    return empty_->isVisibleTo(this) && model_->rowCount() == 0;
}

void KshRosterTab::setReport(const KshReportData& report, const KshRowList& rosterRows,
                             std::optional<KshAgeGroup> selected, const KshTabActions& actions) {
    actions_ = actions;
    // Chips afresh: their counts change with every report.
    QLayout* flow = chips_->layout();
    while (QLayoutItem* item = flow->takeAt(0)) {
        // A chip's own click brings us here: it goes once its signal has returned.
        if (QWidget* chip = item->widget()) {
            chip->setParent(nullptr);
            chip->deleteLater();
        }
        delete item;
    }
    auto addChip = [&](const QString& text, bool checked, std::optional<KshAgeGroup> group, const QColor& tintColor) {
        auto* chip = new Chip(text, chips_);
        chip->setObjectName(QStringLiteral("kshRosterChip"));
        chip->setProperty("ageGroup", group ? int(*group) : -1);
        chip->setChecked(checked);
        if (tintColor.isValid() && !checked)
            chip->setStyleSheet(QStringLiteral("nidora--Chip { background: %1; }").arg(cssColor(tintColor)));
        connect(chip, &QPushButton::clicked, this, [this, group, selected] {
            // Tapping the selected group's chip clears the filter.
            const std::optional<KshAgeGroup> next = group && selected == group ? std::nullopt : group;
            if (actions_.selectAgeGroup) actions_.selectAgeGroup(next);
        });
        flow->addWidget(chip);
    };
    addChip(QStringLiteral("Összes (%1)").arg(report.rows.size()), !selected, std::nullopt, QColor());
    auto addBuckets = [&](const std::vector<KshGroupBucket>& buckets, const QColor& tintColor) {
        for (const KshGroupBucket& b : buckets)
            if (b.total() > 0)
                addChip(QStringLiteral("%1) %2: %3").arg(kshColumn(b.group), kshShortLabel(b.group)).arg(b.total()),
                        selected == b.group, b.group, tintColor);
    };
    addBuckets(report.columnBuckets, tint(accent(), 0.08));
    addBuckets(report.anomalyBuckets, tint(colors().error, 0.10));

    model_->setRows(rosterRows);
    auto* stack = static_cast<QStackedWidget*>(table_->parentWidget());
    stack->setCurrentWidget(rosterRows.empty() ? static_cast<QWidget*>(empty_) : table_);
}

} // namespace nidora
