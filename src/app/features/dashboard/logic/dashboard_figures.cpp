/*
 * Turns the list of children into the numbers, captions and colours the dashboard shows.
 * computeDashboardFigures goes through the children once and fills a DashboardFigures, which
 * nurseryHeadcounts and nurseryCardCaption then read. The remaining functions work on plain
 * values, and nothing here keeps state between calls. Statuses and sexes are trimmed and lowered
 * before they are matched to a colour or a total, so stray blanks and capitals do not change
 * those. The age groups depend on the reference day passed in, which ageReferenceDay supplies.
 */
#include "features/dashboard/logic/dashboard_figures.h"

#include "features/dashboard/logic/dashboard_palette.h"

#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace nidora::dashboard {

namespace {

// Marks a birth date that belongs in no bar. It has to lie outside 0 to 5, which are real columns.
constexpr int kSkipped = -1;

enum Sex { Boy, Girl, NotGiven };

// Trims and lowers before comparing, so " Fiú" counts as Boy. A missing, blank or unknown text
// gives NotGiven; such a child still gets into the age bars, in the notGiven row.
Sex sexOf(const std::optional<QString>& gender) {
    if (!gender) return NotGiven;
    const QString g = gender->trimmed().toLower();
    if (g == QStringLiteral("fiú")) return Boy;
    if (g == QStringLiteral("lány")) return Girl;
    return NotGiven;
}

// The bar column of a birth date text on the reference day, or kSkipped.
int columnOf(const QString& birthText, const HuDateTime& referenceDay) {
    const std::optional<HuDateTime> birth = KshAgeCalculator::readDate(birthText);
    if (!birth) return kSkipped;
    const KshAgeGroup group = KshAgeCalculator::classifyForOsap(birth, referenceDay, OsapServiceType::Bolcsode271);
    // The position in kAgeGroups is the column number: M24To35 stands third and gives 2. A group
    // outside the six is not found and is skipped, which keeps the result a valid index into the
    // arrays of AgeGroupTally.
    const auto it = std::find(kAgeGroups.begin(), kAgeGroups.end(), group);
    return it == kAgeGroups.end() ? kSkipped : int(it - kAgeGroups.begin());
}

} // namespace

QColor statusColor(const QString& status) {
    const QString s = status.trimmed().toLower();
    if (s == QStringLiteral("felvételt nyert")) return QColor::fromRgba(palette::kAdmitted);
    if (s == QStringLiteral("várólistás")) return QColor::fromRgba(palette::kWaiting);
    if (s == QStringLiteral("elutasítva")) return QColor::fromRgba(palette::kRejected);
    if (s == QStringLiteral("befejezte")) return QColor::fromRgba(palette::kFinished);
    if (s == QStringLiteral("áthelyezték")) return QColor::fromRgba(palette::kTransferred);
    return QColor::fromRgba(palette::kBlueGrey);
}

// A missing status becomes an empty text, which matches none of the names and ends at blue-grey.
QColor statusColor(const std::optional<QString>& status) {
    return statusColor(status.value_or(QString()));
}

// The colour comes by value, so the caller's own stays as it was. Clamping keeps the alpha in the
// 0 to 1 that setAlphaF accepts: 1.3 becomes 1.0.
QColor tinted(QColor color, double opacity) {
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

int DashboardFigures::countOf(const QString& status) const {
    for (const StatusCount& c : statusCounts)
        if (c.status == status) return c.count;
    return 0;
}

HuDateTime ageReferenceDay(std::optional<int> selectedYear, const QDate& today) {
    // With no year selected and today 10 February 2025, the result is 31 May 2025, a day still to
    // come.
    const int year = selectedYear.value_or(today.year());
    return HuDateTime::fromFields(year, 5, 31, 0, 0, 0, 0, true).value_or(HuDateTime());
}

DashboardFigures computeDashboardFigures(const std::vector<ChildSummary>& children, const HuDateTime& referenceDay) {
    DashboardFigures f;
    f.total = int(children.size());
    // The stored texts repeat a great deal (a handful of statuses, sexes and nurseries, a few
    // thousand birthdays), so each distinct text is read once and the rest are look-ups.
    QHash<QString, int> statusSlot; // stored text -> index in f.statusCounts
    QHash<QString, Sex> sexes;
    QHash<QString, int> columns;
    QHash<QString, int> rawNurseries;
    for (const ChildSummary& summary : children) {
        const db::ChildrenData& child = summary.child;

        // The conditional makes a new QString, and the const reference keeps it alive for the rest
        // of this round. A missing status is handled as an empty text and so ends up under
        // kNoStatusLabel.
        const QString& rawStatus = child.status ? *child.status : QString();
        auto slot = statusSlot.constFind(rawStatus);
        if (slot == statusSlot.constEnd()) {
            QString label = rawStatus.trimmed();
            if (label.isEmpty()) label = QString::fromUtf8(kNoStatusLabel);
            // Different stored texts can share a label: "Befejezte" and "Befejezte " are two keys
            // in statusSlot but get one index. The linear search runs once per distinct text. An
            // index is kept rather than a pointer, because push_back may move the entries.
            int index = 0;
            while (index < int(f.statusCounts.size()) && f.statusCounts[index].status != label) ++index;
            if (index == int(f.statusCounts.size())) f.statusCounts.push_back({label, 0});
            slot = statusSlot.insert(rawStatus, index);
        }
        ++f.statusCounts[*slot].count;

        Sex sex = NotGiven;
        if (child.gender) {
            auto known = sexes.constFind(*child.gender);
            if (known == sexes.constEnd()) known = sexes.insert(*child.gender, sexOf(child.gender));
            sex = *known;
        }
        if (sex == Boy) ++f.boys;
        if (sex == Girl) ++f.girls;

        if (summary.assignedNurseryName) ++rawNurseries[*summary.assignedNurseryName];

        if (child.birthDate) {
            auto column = columns.constFind(*child.birthDate);
            if (column == columns.constEnd())
                column = columns.insert(*child.birthDate, columnOf(*child.birthDate, referenceDay));
            if (*column != kSkipped) {
                std::array<int, 6>& row = sex == Boy    ? f.ageGroups.boys
                                          : sex == Girl ? f.ageGroups.girls
                                                        : f.ageGroups.notGiven;
                ++row[std::size_t(*column)];
            }
        }
    }
    // statusCounts keeps different capitals apart, so these totals are summed over its entries: 3
    // under "Felvételt nyert" and 2 under "felvételt nyert" give admitted 5.
    for (const StatusCount& c : f.statusCounts) {
        const QString lower = c.status.toLower();
        if (lower == QStringLiteral("felvételt nyert")) f.admitted += c.count;
        if (lower == QStringLiteral("várólistás")) f.waiting += c.count;
    }
    // Names were counted as stored and are joined by their trimmed text here: 4 under "Napsugár"
    // and 1 under "Napsugár " give 5, hence += and not a plain assignment. A blank name counts as
    // no nursery.
    for (auto it = rawNurseries.cbegin(); it != rawNurseries.cend(); ++it) {
        const QString name = it.key().trimmed();
        if (!name.isEmpty()) f.nurseryCounts[name] += it.value();
    }
    return f;
}

int roundedPercent(int count, int total) {
    if (total <= 0) return 0;
    // Adding total to count × 200 and dividing by twice the total rounds in whole numbers: 1 of 8
    // gives (200 + 8) / 16 = 13, for 12.5. The 64-bit type keeps the product from overflowing.
    // Integer division cuts towards zero, so a negative count is turned positive first: -1 of 8
    // gives -13.
    const qint64 scaled = qint64(count) * 200;
    const qint64 t = total;
    // Halves away from zero, also for a negative count.
    return int(scaled >= 0 ? (scaled + t) / (2 * t) : -((-scaled + t) / (2 * t)));
}

QString genderCaption(int boys, int girls) {
    return QString::number(boys) + QStringLiteral(" fiú  •  ") + QString::number(girls) + QStringLiteral(" lány");
}

QString admittedCaption(int admitted, int total) {
    if (total == 0) return QStringLiteral("Aktív ellátottak");
    return QString::number(roundedPercent(admitted, total)) + QStringLiteral("% az összesből");
}

QString waitingCaption(int waiting) {
    return waiting > 0 ? QStringLiteral("Elbírálásra vár") : QStringLiteral("Nincs függő várólista");
}

QString nurseryCardCaption(const DashboardFigures& figures) {
    return QStringLiteral("Befejezte: ") + QString::number(figures.countOf(QStringLiteral("Befejezte"))) +
           QStringLiteral("  •  Elutasítva: ") + QString::number(figures.countOf(QStringLiteral("Elutasítva")));
}

QString headcountText(int count, int total) {
    return QString::number(count) + QStringLiteral(" fő (") + QString::number(roundedPercent(count, total)) +
           QStringLiteral("%)");
}

std::vector<NurseryHeadcount> nurseryHeadcounts(const std::vector<db::Nursery>& nurseries,
                                                const DashboardFigures& figures, int limit) {
    std::vector<NurseryHeadcount> rows;
    rows.reserve(nurseries.size());
    for (const db::Nursery& n : nurseries) {
        // A nursery without assigned children still gets a row, with 0. The percentage is of the
        // listed children, not of those who have a nursery.
        const int count = figures.nurseryCounts.value(n.name, 0);
        rows.push_back({n.name, count, roundedPercent(count, figures.total), 0});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    if (int(rows.size()) > limit) rows.resize(std::size_t(std::max(limit, 0)));
    // Bars are scaled to the longest one: counts 8, 4 and 0 give fills 1.0, 0.5 and 0.0. A first
    // count of 0 means there is nothing to scale by, and the test avoids dividing by it.
    const int first = rows.empty() ? 0 : rows.front().count;
    for (NurseryHeadcount& row : rows) row.fill = first > 0 ? std::clamp(double(row.count) / first, 0.0, 1.0) : 0.0;
    return rows;
}

// The result points into children, so it is good only while that vector lives and keeps its
// elements in place. partial_sort orders the first n and leaves the rest unsorted, as they are cut
// off anyway.
std::vector<const ChildSummary*> recentlyChanged(const std::vector<ChildSummary>& children, int limit) {
    std::vector<const ChildSummary*> all;
    all.reserve(children.size());
    for (const ChildSummary& c : children) all.push_back(&c);
    const std::size_t n = std::min(all.size(), std::size_t(std::max(limit, 0)));
    // Newest first; equal texts by their place in the list.
    std::partial_sort(all.begin(), all.begin() + std::ptrdiff_t(n), all.end(),
                      [](const ChildSummary* a, const ChildSummary* b) {
                          // The stamps are compared as text, which follows time as long as they
                          // share one sortable format. The pointers lead into one vector, so the
                          // lower address is the earlier entry.
                          const int order = QString::compare(a->child.updatedAt, b->child.updatedAt);
                          return order != 0 ? order > 0 : a < b;
                      });
    all.resize(n);
    return all;
}

QString avatarLetter(const QString& fullName) {
    const QString name = fullName.trimmed();
    if (name.isEmpty()) return QStringLiteral("?");
    // A letter outside the basic plane is two code units; keep both.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

QString recentChildSubline(const ChildSummary& summary) {
    const QString number = summary.child.legacyId ? QString::number(*summary.child.legacyId) : QStringLiteral("-");
    const QString nursery = summary.assignedNurseryName ? summary.assignedNurseryName->trimmed() : QString();
    return QStringLiteral("Ny.sz. #") + number + QStringLiteral("  •  ") +
           (nursery.isEmpty() ? QStringLiteral("Nincs kijelölt bölcsőde") : nursery);
}

QString hungarianLongDate(const QDate& date) {
    // The names are written out here, so the result does not depend on the system's language. Qt
    // counts months and weekdays from 1 with Monday first, hence the - 1: 26 December 2025 is
    // month 12 and weekday 5, so months[11] and weekdays[4] are used.
    static const char* const months[] = {"január", "február",   "március",    "április", "május",    "június",
                                         "július", "augusztus", "szeptember", "október", "november", "december"};
    static const char* const weekdays[] = {"hétfő", "kedd", "szerda", "csütörtök", "péntek", "szombat", "vasárnap"};
    if (!date.isValid()) return QString();
    return QString::number(date.year()) + QStringLiteral(". ") + QString::fromUtf8(months[date.month() - 1]) +
           QLatin1Char(' ') + QString::number(date.day()) + QStringLiteral("., ") +
           QString::fromUtf8(weekdays[date.dayOfWeek() - 1]);
}

QString formatUploadTime(const QString& stored) {
    const std::optional<HuDateTime> parsed = HuDateUtils::parseIso(stored);
    if (!parsed) return stored;
    const QDateTime local = parsed->toQDateTime().toLocalTime();
    if (!local.isValid()) return stored;
    return local.toString(QStringLiteral("yyyy. MM. dd. HH:mm"));
}

} // namespace nidora::dashboard
