#pragma once

#include "core/database/sqlite.h"
#include "core/repositories/nidora_repository.h"

#include <memory>
#include <vector>

namespace nidora {

// The child list of the main repository, read on the database worker: the live children with
// their live enrollment, assigned nursery and live guardians, filtered and in list order.

// Reads the tables afresh and keeps nothing.
std::vector<ChildSummary> readChildSummaries(db::SqlConnection& c, const ChildListFilter& filter);

class ChildListRows;
struct ChildListFilters;

// The rows the child list was last read from, kept with the connection (SqlConnection::cache),
// so that a search typed letter by letter does not read three whole tables per letter. They
// answer only while the database is exactly as it was when they were read: the same total of
// changes through this connection, the same data_version (no commit by another connection), the
// same change counter of the file (nor pages copied in by the backup API) and no rollback or
// failed statement in a transaction since; anything else reads afresh. They hold each child's
// filter columns as UTF-8 bytes (those of a filter once it has been used), the joined texts, and
// the whole records of filtered lists read so far; callers get copies, whose texts are shared
// copy-on-write. Replaced rows are freed on a pool thread, outside the call that replaces them.
class ChildListSnapshot {
public:
    ChildListSnapshot();
    ~ChildListSnapshot();
    ChildListSnapshot(const ChildListSnapshot&) = delete;
    ChildListSnapshot& operator=(const ChildListSnapshot&) = delete;

    // The list, from the kept rows while they are current, else from a fresh read that is kept in
    // their place. Inside a transaction it reads afresh and keeps nothing.
    std::vector<ChildSummary> list(db::SqlConnection& c, const ChildListFilter& filter);

    // For measuring: the number of rows that pass the filter, from the same rows as list().
    std::size_t countMatching(db::SqlConnection& c, const ChildListFilter& filter);
    void clear();

private:
    struct Stamp {
        qint64 totalChanges = -1;
        qint64 dataVersion = -1;
        quint32 fileDataVersion = 0;
        quint64 rollbacks = 0;
        bool operator==(const Stamp&) const = default;
    };
    ChildListRows& current(db::SqlConnection& c, const ChildListFilters& f);

    std::unique_ptr<ChildListRows> rows_;
    Stamp stamp_;
};

} // namespace nidora
