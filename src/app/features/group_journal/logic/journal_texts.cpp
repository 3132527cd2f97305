/*
 * Builds the display names, titles and PDF file names of journals and daily sheets, and the record
 * of a newly created journal. Missing names are replaced by fallbacks here, so callers can show
 * the results directly. File names pass their variable text through fileSafe(), while titles keep
 * it as entered. Nothing is stored or written; the caller passes in ids, times and name lists.
 */
#include "features/group_journal/logic/journal_texts.h"

#include "core/utils/hu_date_utils.h"
#include "features/group_journal/models/journal_vocabulary.h"

#include <QStringList>

namespace nidora::journal_texts {

namespace {

// A file-name piece: every character a file system or a shell path would take for something
// else, and every blank or control character, becomes "_".
QString fileSafe(const QString& text) {
    static const QString unsafe = QStringLiteral("/\\:*?\"<>|");
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const bool bad = ch.isSpace() || ch.category() == QChar::Other_Control || unsafe.contains(ch);
        // Replaces one for one, so neighbouring bad characters give several underscores: "Maci: A"
        // becomes "Maci__A".
        out += bad ? QLatin1Char('_') : ch;
    }
    return out;
}

} // namespace

QString educatorName(const db::GroupJournal& journal, qint64 slot) {
    // Any slot other than 1 is treated as the second educator, here and in the short name.
    const QString& name = slot == 1 ? journal.educator1Name : journal.educator2Name;
    return name.isEmpty() ? JournalVocabulary::educatorSlotFallbackName(slot == 1 ? 1 : 2) : name;
}

QString educatorShortName(const db::GroupJournal& journal, qint64 slot) {
    const QString& name = slot == 1 ? journal.educator1Name : journal.educator2Name;
    // An empty name in slot 2 gives "2. nevelő".
    return name.isEmpty() ? QString::number(slot == 1 ? 1 : 2) + QStringLiteral(". nevelő") : name;
}

QString nurseryName(const db::GroupJournal& journal, const QHash<QString, QString>& nurseryNames) {
    if (!journal.nurseryId) return QStringLiteral("–");
    // A nursery id that is not in the map looks the same as no nursery, for instance while the
    // names are not loaded yet.
    const auto it = nurseryNames.constFind(*journal.nurseryId);
    return it == nurseryNames.constEnd() ? QStringLiteral("–") : *it;
}

QString pickerLabel(const db::GroupJournal& journal, const QHash<QString, QString>& nurseryNames) {
    QString label = journal.groupName + QStringLiteral(" (") + journal.academicYear + QLatin1Char(')');
    // The nursery part is left out when unknown instead of showing a dash: "Maci (2024/2025)"
    // against "Maci (2024/2025) – " followed by the name.
    if (journal.nurseryId) {
        const auto it = nurseryNames.constFind(*journal.nurseryId);
        if (it != nurseryNames.constEnd()) label += QStringLiteral(" – ") + *it;
    }
    return label;
}

QString fullJournalFileName(const QString& groupName, const QString& academicYear) {
    QString year = academicYear;
    // Has to come before fileSafe(), which would turn the slash into an underscore: "2024/2025" is
    // to read "2024-2025" in the file name.
    year.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QStringLiteral("csoportnaplo_") + fileSafe(groupName) + QLatin1Char('_') + fileSafe(year) +
           QStringLiteral(".pdf");
}

QString fullJournalTitle(const QString& groupName, const QString& academicYear) {
    return QStringLiteral("Csoportnapló – ") + groupName + QStringLiteral(" (") + academicYear + QLatin1Char(')');
}

QString dailySheetFileName(const QString& entryDate, qint64 slot) {
    return QStringLiteral("napi_jelenleti_") + fileSafe(entryDate) + QStringLiteral("_nevelo") + QString::number(slot) +
           QStringLiteral(".pdf");
}

QString dailySheetTitle(const QString& groupName, const QString& entryDate) {
    return QStringLiteral("V. Napi jelenléti – ") + groupName + QStringLiteral(" (") +
           HuDateUtils::formatHu(entryDate) + QLatin1Char(')');
}

std::optional<db::GroupJournal> buildNewJournal(const NewJournalInput& input, const QString& directorName,
                                                const QString& id, const QString& now, const QString& today,
                                                const QString& currentAcademicYear) {
    const QString group = input.groupName.trimmed();
    // A group name is the one required input; without it there is no journal to save, and the
    // caller has to handle none.
    if (group.isEmpty()) return std::nullopt;
    db::GroupJournal j;
    j.id = id;
    j.nurseryId = input.nurseryId;
    j.groupName = group;
    // A blank year falls back to the current one, so the new journal does not start without a year
    // through an empty input.
    j.academicYear = input.academicYear.trimmed().isEmpty() ? currentAcademicYear : input.academicYear.trimmed();
    j.isMiniNursery = input.isMiniNursery;
    j.educator1Name = input.educator1Name.trimmed();
    j.educator2Name = input.educator2Name.trimmed();
    j.nannyName = input.nannyName.trimmed();
    j.directorName = directorName;
    j.openedPlace = QString();
    j.closedPlace = QString();
    j.openedDate = today;
    QStringList participants;
    // Uses the names already trimmed above, so an input of blanks is skipped and leaves no stray
    // comma. Two names are joined as "A, B", a single one stands alone, and none gives an empty
    // text.
    for (const QString& name : {j.educator1Name, j.educator2Name})
        if (!name.isEmpty()) participants << name;
    j.startupParticipants = participants.join(QStringLiteral(", "));
    j.createdAt = now;
    j.updatedAt = now;
    return j;
}

} // namespace nidora::journal_texts
