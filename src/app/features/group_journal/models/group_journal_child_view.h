#pragma once

#include "core/database/tables/children.h"
#include "core/database/tables/enrollments.h"
#include "core/database/tables/group_journal_children.h"
#include "core/database/tables/legal_guardians.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace nidora {

// One child's entry in a group journal joined with the register: the child row (also when it
// was deleted in the register), its live guardians oldest first and its live enrollment.
struct GroupJournalChildView {
    db::GroupJournalChildrenData entry;
    db::ChildrenData child;
    std::vector<db::LegalGuardian> guardians;
    std::optional<db::Enrollment> enrollment;

    // The trimmed authorized-pickup text, "–" when empty.
    QString authorizedPickupText() const;
    // One line per guardian: name [(relationship)] [– phone]; "–" without guardians.
    QString parentContactsSummary() const;
    // The special-marking codes of the entry; malformed JSON gives none.
    QStringList specialCodes() const;
    // Allergies and diet, with the chronic illness added in parentheses when not already contained.
    QString effectiveAllergies() const;

    // Keys "entry", "child", "guardians", "enrollment" (null when none).
    db::Json toJson() const;
    // Throws AppError when "entry" or "child" is not an object, or a member has the wrong kind.
    static GroupJournalChildView fromJson(const db::Json& json);
};

} // namespace nidora
