#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace nidora {

class GroupJournalConstants {
public:
    // "hétfő" … "vasárnap", Monday first.
    static const QStringList& weekdayNames();
    static QString hungarianWeekday(const QDate& date);
    // The academic year containing `today`: it starts in September ("2025/2026").
    static QString academicYearLabel(const QDate& today);
    // The same for today's local date.
    static QString currentAcademicYearLabel();
};

} // namespace nidora
