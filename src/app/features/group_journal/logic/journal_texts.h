#pragma once

#include "core/database/tables.h"

#include <QHash>
#include <QString>

#include <optional>

namespace nidora {

// Names, titles and file names the journal screens show and hand to the documents.
namespace journal_texts {

// The journal's name for the slot (1, else 2), "1. kisgyermeknevelő" / "2. kisgyermeknevelő" when empty.
QString educatorName(const db::GroupJournal& journal, qint64 slot);
// The same with the short fallback of the add-child dialog ("1. nevelő").
QString educatorShortName(const db::GroupJournal& journal, qint64 slot);

// The nursery's name under the journal's nursery id, "–" without one or when it is not listed.
QString nurseryName(const db::GroupJournal& journal, const QHash<QString, QString>& nurseryNames);
// "Group (Year)", plus " – " and the nursery only when the nursery is found.
QString pickerLabel(const db::GroupJournal& journal, const QHash<QString, QString>& nurseryNames);

// "csoportnaplo_Katica_csoport_2025-2026.pdf": blanks, path separators, characters that file
// systems refuse and control characters become "_"; the year's "/" becomes "-".
QString fullJournalFileName(const QString& groupName, const QString& academicYear);
QString fullJournalTitle(const QString& groupName, const QString& academicYear);
// "napi_jelenleti_2025-10-06_nevelo1.pdf" and its title with the display date.
QString dailySheetFileName(const QString& entryDate, qint64 slot);
QString dailySheetTitle(const QString& groupName, const QString& entryDate);

// What the new-journal dialog collects.
struct NewJournalInput {
    std::optional<QString> nurseryId;
    QString groupName;
    QString academicYear;
    QString educator1Name;
    QString educator2Name;
    QString nannyName;
    bool isMiniNursery = false;
};

// The new journal's row, or none when the trimmed group name is empty. `directorName` is the
// setting institution_director; `today` a stored date, `now` a UTC timestamp.
std::optional<db::GroupJournal> buildNewJournal(const NewJournalInput& input, const QString& directorName,
                                                const QString& id, const QString& now, const QString& today,
                                                const QString& currentAcademicYear);

} // namespace journal_texts

} // namespace nidora
