/*
 * Supplies the fixed words of the journal as lists and single values. The lists are function-local
 * statics, built on first use and returned by reference, so callers share one copy. Because these
 * words are stored in rows, a changed spelling would leave saved rows holding a word the lists no
 * longer know.
 */
#include "features/group_journal/models/journal_vocabulary.h"

namespace nidora {

const QStringList& JournalVocabulary::seasons() {
    static const QStringList list{QStringLiteral("őszi"), QStringLiteral("téli"), QStringLiteral("tavaszi"),
                                  QStringLiteral("nyári")};
    return list;
}

// Not an element of seasons(), so code that walks that list does not meet it.
QString JournalVocabulary::individualSeason() {
    return QStringLiteral("egyéni_12ho");
}
QString JournalVocabulary::defaultSeason() {
    return QStringLiteral("őszi");
}

const QStringList& JournalVocabulary::sectionTypes() {
    static const QStringList list{SectionMeeting, SectionFamilyContact, SectionOfficialVisit};
    return list;
}

const QStringList& JournalVocabulary::absenceReasons() {
    static const QStringList list{QStringLiteral("beteg"), QStringLiteral("családi program"),
                                  QStringLiteral("nem ismert"), QStringLiteral("egyéb")};
    return list;
}

const QStringList& JournalVocabulary::stoolCodes() {
    static const QStringList list{QStringLiteral("+"),  QStringLiteral("-"),   QStringLiteral("I"),
                                  QStringLiteral("II"), QStringLiteral("III"), QStringLiteral("híg")};
    return list;
}

QString JournalVocabulary::absentStoolCode() {
    return QStringLiteral("-");
}

const QStringList& JournalVocabulary::specialCodes() {
    static const QStringList list{QStringLiteral("SNI"), QStringLiteral("GYVI"), QStringLiteral("2H"),
                                  QStringLiteral("3H"),  QStringLiteral("TB"),   QStringLiteral("Egyéb")};
    return list;
}

// Labels match specialCodes() by position: "2H" is at index 2 and takes the third label. A code
// added, removed or moved in one list needs the same change in the other, or codes get the wrong
// label or at() runs past the end.
QString JournalVocabulary::specialCodeLabel(const QString& code) {
    static const QStringList labels{
        QStringLiteral("SNI – Sajátos nevelési igényű"),
        QStringLiteral("GYVI – Gyermekvédelmi intézkedés / védelembe vett"),
        QStringLiteral("2H – Rendszeres gyermekvédelmi kedvezmény / hátrányos"),
        QStringLiteral("3H – Halmozottan hátrányos helyzetű (HHH)"),
        QStringLiteral("TB – Tartósan beteg / fogyatékos"),
        QStringLiteral("Egyéb kiemelt figyelmet igénylő"),
    };
    const qsizetype i = specialCodes().indexOf(code);
    return i < 0 ? code : labels.at(i);
}

QString JournalVocabulary::educatorSlotFallbackName(qint64 slot) {
    return QString::number(slot) + QStringLiteral(". kisgyermeknevelő");
}

} // namespace nidora
