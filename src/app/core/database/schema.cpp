/*
 * Lists the 19 tables of the current schema in the order in which a new file creates them. The
 * list is built on first use and holds pointers to the shared specs, which migration.cpp relies on
 * when it matches tables by address.
 */
#include "core/database/schema.h"

#include "core/database/tables.h"

namespace nidora::db {

const std::vector<const TableSpec*>& allSchemaTables() {
    static const std::vector<const TableSpec*> tables{
        &Nursery::table(),
        &EnrollmentReason::table(),
        &Street::table(),
        &FeeExemptionReason::table(),
        &ChildrenData::table(),
        &LegalGuardian::table(),
        &Enrollment::table(),
        &ChildReason::table(),
        &FeeRecord::table(),
        &AppSetting::table(),
        &User::table(),
        &AuditLog::table(),
        &GroupJournal::table(),
        &GroupJournalChildrenData::table(),
        &CareOrderVersion::table(),
        &GroupSchedule::table(),
        &DailyJournalSheet::table(),
        &DailyChildEntry::table(),
        &GroupPeriodicRecord::table(),
    };
    return tables;
}

} // namespace nidora::db
