#pragma once

#include "core/database/tables.h"

#include <QString>

#include <array>
#include <optional>

namespace nidora::cover_form {

// The journal fields the cover tab edits, in form order.
enum Field {
    NurseryId,
    GroupName,
    AcademicYear,
    IsMiniNursery,
    Educator1Name,
    Educator2Name,
    NannyName,
    DirectorName,
    OpenedPlace,
    OpenedDate,
    ClosedPlace,
    ClosedDate,
    ClosedPageCount,
    StartupDate,
    StartupParticipants,
    StartupAgeTraits,
    StartupEnvironment,
    StartupAdaptationPlan,
    StartupHomeVisitPlan,
    ClosingDate,
    ClosingSummary,
    FieldCount
};

// One value per field as the form holds it: texts, stored dates or none, the nursery id or none,
// the switch as "1"/"0", the page count as typed.
using Values = std::array<std::optional<QString>, FieldCount>;

Values of(const db::GroupJournal& journal);

// The journal to save: blank group name or year keep the handed journal's; the page count is a
// whole number or none; id and createdAt stay, updatedAt is `now`, deletedAt none.
db::GroupJournal toJournal(const Values& values, const db::GroupJournal& handed, const QString& now);

struct Merge {
    Values values;
    bool keptEdits = false; // some field the user changed was kept over the stored value
};
// Refills every field the user left untouched (current equals what was copied last) from
// `incoming`; fields the user changed keep the user's value.
Merge merge(const Values& current, const Values& lastCopied, const Values& incoming);

} // namespace nidora::cover_form
