/*
 * Derives Hungarian weekday names and academic year labels from dates.
 */
#include "features/group_journal/models/group_journal_constants.h"

#include <algorithm>

namespace nidora {

const QStringList& GroupJournalConstants::weekdayNames() {
    static const QStringList names{
        QStringLiteral("hétfő"),  QStringLiteral("kedd"),    QStringLiteral("szerda"),   QStringLiteral("csütörtök"),
        QStringLiteral("péntek"), QStringLiteral("szombat"), QStringLiteral("vasárnap"),
    };
    return names;
}

QString GroupJournalConstants::hungarianWeekday(const QDate& date) {
    // Qt numbers Monday 1 to Sunday 7 and gives 0 for an invalid date; the clamp keeps the index
    // inside the list, so an invalid date reads as "hétfő".
    const int index = std::clamp(date.dayOfWeek() - 1, 0, 6);
    return weekdayNames().at(index);
}

QString GroupJournalConstants::academicYearLabel(const QDate& today) {
    // 2026-08-31 gives 2025 and so "2025/2026"; 2026-09-01 gives 2026 and so "2026/2027".
    const int start = today.month() >= 9 ? today.year() : today.year() - 1;
    return QString::number(start) + QLatin1Char('/') + QString::number(start + 1);
}

QString GroupJournalConstants::currentAcademicYearLabel() {
    return academicYearLabel(QDate::currentDate());
}

} // namespace nidora
