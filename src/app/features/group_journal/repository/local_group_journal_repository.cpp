/*
 * Reads and writes the group journal in the local database. Each method packs its SQL work into a
 * job, hands it to AppDatabase::run and awaits the result; the simple lists, saves and removals
 * share the templates at the top. Writing methods call the change callback, if there is one, after
 * the awaited job, so a failure that is thrown there reports no change. Daily sheets need more
 * care than the other rows, because a sheet is identified by journal, date and slot as well as by
 * its id.
 */
#include "features/group_journal/repository/local_group_journal_repository.h"

#include "core/utils/hu_date_utils.h"

#include <QHash>

namespace nidora {

namespace {

const QString kById = QStringLiteral("\"id\" = ?");

// Soft removal by id: deleted_at and updated_at get one timestamp; nothing else changes.
template <class Companion>
QCoro::Task<void> softRemove(std::shared_ptr<AppDatabase> db, QString id) {
    // The job holds its own copy of the id, so it does not depend on this coroutine's parameters.
    // Nothing here checks that a row with the id exists.
    auto job = [id](db::SqlConnection& c) {
        const QString now = HuDateUtils::nowUtcIso();
        Companion mark;
        mark.updatedAt = now;
        mark.deletedAt = now;
        c.update(mark, kById, {id});
    };
    co_await db->run(std::move(job));
}

// The live rows of one journal, optionally narrowed by one more column (its name is fixed text of
// ours; its value is bound), in the given order.
template <class Row>
QCoro::Task<std::vector<Row>> listOfJournal(std::shared_ptr<AppDatabase> db, QString journalId, QString orderBy,
                                            QString extraColumn = {}, std::optional<db::SqlValue> extraValue = {}) {
    // orderBy becomes part of the SQL text, so callers must pass fixed text, never user input.
    // Without extraValue the column name is ignored.
    auto job = [journalId, orderBy, extraColumn, extraValue](db::SqlConnection& c) {
        QString tail = QStringLiteral("WHERE \"journal_id\" = ? AND \"deleted_at\" IS NULL");
        db::SqlValues binds{journalId};
        // The bind order must follow the question marks: the journal id first, then the extra
        // value. For slot 2 of journal J the condition ends in the educator_slot test and the
        // binds are J, 2.
        if (extraValue) {
            tail += QStringLiteral(" AND ") + db::quoteIdentifier(extraColumn) + QStringLiteral(" = ?");
            binds.push_back(*extraValue);
        }
        return c.select<Row>(tail + QStringLiteral(" ORDER BY ") + orderBy, binds);
    };
    auto rows = co_await db->run(std::move(job));
    co_return rows;
}

// Writes the row as it was passed in; timestamps are not set here, so the caller must have filled
// them in.
template <class Row>
QCoro::Task<void> saveWholeRow(std::shared_ptr<AppDatabase> db, Row row) {
    auto job = [row](db::SqlConnection& c) { c.saveWhole(row); };
    co_await db->run(std::move(job));
}

// The one sheet read for a (journal, date, slot). Older databases may hold two; the newest
// save wins, then the greater id, so the answer is the same on every read.
const QString kSheetByKey = QStringLiteral("WHERE \"journal_id\" = ? AND \"entry_date\" = ? AND \"educator_slot\" = ? "
                                           "ORDER BY \"updated_at\" DESC, \"id\" DESC LIMIT 1");

} // namespace

// The callback may be empty; each method that writes tests it before the call.
LocalGroupJournalRepository::LocalGroupJournalRepository(std::shared_ptr<AppDatabase> database, ChangeCallback onChange)
    : database_(std::move(database)), onChange_(std::move(onChange)) {}

// Coroutines below copy the database pointer and the callback before awaiting and do not touch
// `this` afterwards: the application state may replace the repository during a call.
// Jobs are named locals handed over with std::move (the coroutine rule of docs/ARCHITECTURE.md).

QCoro::Task<std::vector<db::GroupJournal>> LocalGroupJournalRepository::listJournals() {
    auto db = database_;
    // The academic year is compared as text, which puts "2025/2026" before "2024/2025" because the
    // labels begin with a four-digit year.
    auto job = [](db::SqlConnection& c) {
        return c.select<db::GroupJournal>(
            QStringLiteral("WHERE \"deleted_at\" IS NULL ORDER BY \"academic_year\" DESC, \"group_name\" ASC"));
    };
    auto result = co_await db->run(std::move(job));
    co_return result;
}

QCoro::Task<void> LocalGroupJournalRepository::saveJournal(db::GroupJournal journal) {
    auto onChange = onChange_;
    // Copied before the row is moved away in the next statement, since the callback still needs
    // it.
    const QString id = journal.id;
    co_await saveWholeRow(database_, std::move(journal));
    if (onChange) onChange(QStringLiteral("group_journal"), id);
}

QCoro::Task<std::vector<GroupJournalChildView>> LocalGroupJournalRepository::listJournalChildren(QString journalId) {
    auto db = database_;
    // Reads the entries first, then the three joined tables into hashes keyed by child id, and
    // puts the views together in memory. That takes four queries however many children the journal
    // has, instead of several for each child.
    auto job = [journalId](db::SqlConnection& c) {
        const auto entries = c.select<db::GroupJournalChildrenData>(
            QStringLiteral("WHERE \"journal_id\" = ? AND \"deleted_at\" IS NULL "
                           "ORDER BY \"educator_slot\" ASC, \"order_number\" ASC"),
            {journalId});
        std::vector<GroupJournalChildView> views;
        // A journal without live entries needs none of the joined queries.
        if (entries.empty()) return views;

        // One membership condition over the journal's live entries for each joined table.
        const QString ofJournal = QStringLiteral("IN (SELECT \"child_id\" FROM \"group_journal_children\" WHERE "
                                                 "\"journal_id\" = ? AND \"deleted_at\" IS NULL)");
        // The child query has no deleted_at condition, unlike the two after it: a child deleted in
        // the register must still appear in the journal.
        QHash<QString, db::ChildrenData> children;
        for (auto& child : c.select<db::ChildrenData>(QStringLiteral("WHERE \"id\" ") + ofJournal, {journalId}))
            children.insert(child.id, std::move(child));
        // Rows arrive oldest first and are appended, so each child's list keeps that order.
        QHash<QString, std::vector<db::LegalGuardian>> guardians;
        for (auto& g : c.select<db::LegalGuardian>(QStringLiteral("WHERE \"deleted_at\" IS NULL AND \"child_id\" ") +
                                                       ofJournal + QStringLiteral(" ORDER BY \"created_at\" ASC"),
                                                   {journalId}))
            guardians[g.childId].push_back(std::move(g));
        // The last one read per child is kept; reading oldest first makes that the newest.
        QHash<QString, db::Enrollment> enrollments;
        // QHash::insert replaces the value of an existing key, which is what makes the last row
        // win. The id settles equal creation times, so the choice does not vary between reads.
        for (auto& e :
             c.select<db::Enrollment>(QStringLiteral("WHERE \"deleted_at\" IS NULL AND \"child_id\" ") + ofJournal +
                                          QStringLiteral(" ORDER BY \"created_at\" ASC, \"id\" ASC"),
                                      {journalId}))
            enrollments.insert(e.childId, std::move(e));

        views.reserve(entries.size());
        // Walking the entries, not the hashes, keeps the order by slot and number, as a QHash has
        // no defined order. The joined rows are copied rather than moved out, so two entries of
        // the same child both get complete data.
        for (const auto& entry : entries) {
            const auto child = children.constFind(entry.childId);
            // An entry without a child row cannot fill the view, so it is left out.
            if (child == children.constEnd()) continue;
            GroupJournalChildView view{entry, *child, guardians.value(entry.childId), std::nullopt};
            if (const auto e = enrollments.constFind(entry.childId); e != enrollments.constEnd()) view.enrollment = *e;
            views.push_back(std::move(view));
        }
        return views;
    };
    auto result = co_await db->run(std::move(job));
    co_return result;
}

QCoro::Task<void> LocalGroupJournalRepository::saveJournalChild(db::GroupJournalChildrenData entry) {
    auto onChange = onChange_;
    // The callback gets the journal's id here, while removeJournalChild passes the entry's id
    // under the same name. A listener cannot take the second argument for one kind of id.
    const QString journalId = entry.journalId;
    co_await saveWholeRow(database_, std::move(entry));
    if (onChange) onChange(QStringLiteral("group_journal_child"), journalId);
}

QCoro::Task<void> LocalGroupJournalRepository::removeJournalChild(QString entryId) {
    auto onChange = onChange_;
    // Marks the journal entry alone; the child's row in the register is not touched.
    co_await softRemove<db::GroupJournalChildrenCompanion>(database_, entryId);
    if (onChange) onChange(QStringLiteral("group_journal_child"), entryId);
}

QCoro::Task<std::vector<db::CareOrderVersion>>
LocalGroupJournalRepository::listCareOrderVersions(QString journalId, std::optional<qint64> educatorSlot) {
    // Stays empty when no slot was given, and listOfJournal then adds no slot condition.
    std::optional<db::SqlValue> slot;
    if (educatorSlot) slot = db::SqlValue(*educatorSlot);
    auto rows = co_await listOfJournal<db::CareOrderVersion>(
        database_, journalId, QStringLiteral("\"effective_date\" DESC, \"created_at\" DESC"),
        QStringLiteral("educator_slot"), slot);
    co_return rows;
}

QCoro::Task<void> LocalGroupJournalRepository::saveCareOrderVersion(db::CareOrderVersion version) {
    auto onChange = onChange_;
    // Taken before the version is moved into the save; the callback reports the journal, not the
    // version.
    const QString journalId = version.journalId;
    co_await saveWholeRow(database_, std::move(version));
    if (onChange) onChange(QStringLiteral("care_order"), journalId);
}

QCoro::Task<void> LocalGroupJournalRepository::deleteCareOrderVersion(QString versionId) {
    auto onChange = onChange_;
    co_await softRemove<db::CareOrderVersionsCompanion>(database_, versionId);
    if (onChange) onChange(QStringLiteral("care_order"), versionId);
}

QCoro::Task<std::vector<db::GroupSchedule>> LocalGroupJournalRepository::listSchedules(QString journalId) {
    // No extra column or value is passed, so all live schedules of the journal come back.
    auto rows = co_await listOfJournal<db::GroupSchedule>(database_, journalId, QStringLiteral("\"created_at\" ASC"));
    co_return rows;
}

QCoro::Task<void> LocalGroupJournalRepository::saveSchedule(db::GroupSchedule schedule) {
    auto onChange = onChange_;
    const QString journalId = schedule.journalId;
    co_await saveWholeRow(database_, std::move(schedule));
    if (onChange) onChange(QStringLiteral("group_schedule"), journalId);
}

QCoro::Task<void> LocalGroupJournalRepository::deleteSchedule(QString scheduleId) {
    auto onChange = onChange_;
    co_await softRemove<db::GroupSchedulesCompanion>(database_, scheduleId);
    if (onChange) onChange(QStringLiteral("group_schedule"), scheduleId);
}

QCoro::Task<std::optional<DailySheetAggregate>>
LocalGroupJournalRepository::getDailySheet(QString journalId, QString entryDate, qint64 educatorSlot) {
    auto db = database_;
    // The return type is spelled out because the two returns have different types, nullopt and an
    // aggregate.
    auto job = [journalId, entryDate, educatorSlot](db::SqlConnection& c) -> std::optional<DailySheetAggregate> {
        auto sheet = c.selectOne<db::DailyJournalSheet>(kSheetByKey, {journalId, entryDate, educatorSlot});
        if (!sheet) return std::nullopt;
        // Entries are looked up by the id of the sheet just chosen, so when two sheets share the
        // key, those of the other one are not mixed in.
        auto entries = c.select<db::DailyChildEntry>(QStringLiteral("WHERE \"sheet_id\" = ?"), {sheet->id});
        return DailySheetAggregate{std::move(*sheet), std::move(entries)};
    };
    auto result = co_await db->run(std::move(job));
    co_return result;
}

QCoro::Task<void> LocalGroupJournalRepository::saveDailySheet(db::DailyJournalSheet sheet,
                                                              std::vector<db::DailyChildEntry> entries) {
    auto db = database_;
    auto onChange = onChange_;
    const QString journalId = sheet.journalId;
    // The job works on its own copies and is mutable because the sheet's id, its creation time and
    // the entries' sheet ids may be rewritten below.
    auto job = [sheet, entries](db::SqlConnection& c) mutable {
        // The save, the delete and the inserts belong together: a failure between them would
        // otherwise leave the sheet without its entries.
        c.transaction([&] {
            // A sheet is one per (journal, date, slot). When the caller's id is not the stored
            // sheet of that key (two workstations opened the same new day), save over the stored
            // one instead of adding a second sheet that would hide one of them.
            const bool ownKey =
                c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM \"daily_journal_sheets\" WHERE \"id\" = ? AND "
                                           "\"journal_id\" = ? AND \"entry_date\" = ? AND \"educator_slot\" = ?"),
                            {sheet.id, sheet.journalId, sheet.entryDate, sheet.educatorSlot}) > 0;
            if (!ownKey) {
                const auto stored = c.selectOne<db::DailyJournalSheet>(
                    kSheetByKey, {sheet.journalId, sheet.entryDate, sheet.educatorSlot});
                // Example: sheet A is stored and the caller brings B with the same key. B takes
                // A's id and creation time, entries pointing to B now point to A, and the rest of
                // the sheet stays as the caller sent it. With nothing stored under the key, the
                // sheet keeps the caller's id.
                if (stored) {
                    const QString callerId = sheet.id;
                    sheet.id = stored->id;
                    sheet.createdAt = stored->createdAt;
                    for (auto& e : entries)
                        if (e.sheetId == callerId) e.sheetId = stored->id;
                }
            }
            c.saveWhole(sheet);
            // Must come after the id may have changed, so that the stored sheet's old entries are
            // the ones removed, and before the inserts, which would otherwise be deleted with
            // them. An empty list therefore clears the sheet.
            c.deleteWhere(db::DailyChildEntry::table(), QStringLiteral("\"sheet_id\" = ?"), {sheet.id});
            for (const auto& e : entries) c.insertWhole(e);
        });
    };
    co_await db->run(std::move(job));
    if (onChange) onChange(QStringLiteral("daily_sheet"), journalId);
}

QCoro::Task<std::vector<db::GroupPeriodicRecord>>
LocalGroupJournalRepository::listPeriodicRecords(QString journalId, std::optional<QString> sectionType) {
    std::optional<db::SqlValue> section;
    // An empty section type means the same as none given; as a filter it would match just the
    // records whose type is empty.
    if (sectionType && !sectionType->isEmpty()) section = db::SqlValue(*sectionType);
    auto rows = co_await listOfJournal<db::GroupPeriodicRecord>(
        database_, journalId, QStringLiteral("\"record_date\" DESC, \"created_at\" DESC"),
        QStringLiteral("section_type"), section);
    co_return rows;
}

QCoro::Task<void> LocalGroupJournalRepository::savePeriodicRecord(db::GroupPeriodicRecord record) {
    auto onChange = onChange_;
    // Read before the move below, for the same reason as in the other saves.
    const QString journalId = record.journalId;
    co_await saveWholeRow(database_, std::move(record));
    if (onChange) onChange(QStringLiteral("periodic_record"), journalId);
}

QCoro::Task<void> LocalGroupJournalRepository::deletePeriodicRecord(QString recordId) {
    auto onChange = onChange_;
    co_await softRemove<db::GroupPeriodicRecordsCompanion>(database_, recordId);
    if (onChange) onChange(QStringLiteral("periodic_record"), recordId);
}

QCoro::Task<std::optional<db::GroupJournal>> LocalGroupJournalRepository::getJournal(QString journalId) {
    auto db = database_;
    auto job = [journalId](db::SqlConnection& c) {
        // A soft-deleted journal gives none, just like an unknown id.
        return c.selectOne<db::GroupJournal>(QStringLiteral("WHERE \"id\" = ? AND \"deleted_at\" IS NULL"),
                                             {journalId});
    };
    auto result = co_await db->run(std::move(job));
    co_return result;
}

QCoro::Task<void> LocalGroupJournalRepository::deleteJournal(QString journalId) {
    auto onChange = onChange_;
    // Marks the journal's own row; its children, schedules, sheets and records stay as they are,
    // and the lists by journal id would still return them.
    co_await softRemove<db::GroupJournalsCompanion>(database_, journalId);
    if (onChange) onChange(QStringLiteral("group_journal"), journalId);
}

QCoro::Task<std::vector<db::DailyJournalSheet>> LocalGroupJournalRepository::listDailySheets(QString journalId) {
    auto db = database_;
    auto job = [journalId](db::SqlConnection& c) {
        // Gives the sheets without their entries; getDailySheet reads those for one key. Dates are
        // stored like "2025-10-06", so descending text order puts the newest day first, with the
        // slots of a day in ascending order.
        return c.select<db::DailyJournalSheet>(
            QStringLiteral("WHERE \"journal_id\" = ? ORDER BY \"entry_date\" DESC, \"educator_slot\" ASC"),
            {journalId});
    };
    auto result = co_await db->run(std::move(job));
    co_return result;
}

} // namespace nidora
