#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace nidora {

// Fixed texts stored in the journal tables. The repository passes them through unchecked;
// screens and documents offer and print them.
struct JournalVocabulary {
    // group_schedules.season
    static const QStringList& seasons(); // "őszi", "téli", "tavaszi", "nyári"
    static QString individualSeason();   // "egyéni_12ho"
    static QString defaultSeason();      // "őszi"

    // group_periodic_records.section_type
    static constexpr QLatin1StringView SectionMeeting{"meeting"};
    static constexpr QLatin1StringView SectionFamilyContact{"family_contact"};
    static constexpr QLatin1StringView SectionOfficialVisit{"official_visit"};
    static const QStringList& sectionTypes();

    // daily_child_entries.absence_reason and stool_code
    static const QStringList& absenceReasons(); // "beteg", "családi program", "nem ismert", "egyéb"
    static const QStringList& stoolCodes();     // "+", "-", "I", "II", "III", "híg"
    static QString absentStoolCode();           // "-"

    // group_journal_children.special_codes_json elements and their labels
    static const QStringList& specialCodes();             // "SNI", "GYVI", "2H", "3H", "TB", "Egyéb"
    static QString specialCodeLabel(const QString& code); // the code itself when unknown

    // The name shown for an educator slot whose name is empty: "1. kisgyermeknevelő".
    static QString educatorSlotFallbackName(qint64 slot);
};

} // namespace nidora
