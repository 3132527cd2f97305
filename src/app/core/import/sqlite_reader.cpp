/*
 * Turns a SQLite database into an import preview by reading whole tables and joining them in
 * memory. readSqliteFile checks the size, chooses between the file itself and a temporary copy,
 * and hands an open Source to readOpen. Source runs the statements and counts rows and bytes on
 * one tally, while small helpers turn a named column into clean text, a date or a number. The
 * lookup maps must be filled before the children are built, since that last pass only looks things
 * up. A cap or an SQLite error throws out of the whole reading, so no partial bundle is returned.
 */
#include "core/import/sqlite_reader.h"

#include "core/import/import_errors.h"
#include "core/import/import_mapping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace nidora::import {

namespace {

AppError notADatabase(const QString& detail) {
    return AppError(QStringLiteral("A kiválasztott fájl nem olvasható SQLite adatbázisként: ") + detail);
}
ImportFormatError tooBig() {
    return ImportFormatError(sqliteTooBigMessage());
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtCloser {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// One result row: its values by position, its column names (lower-cased) shared by the query.
struct Row {
    // Copies of a row, such as those kept for enrollments and children, share this map and keep it
    // alive after the query has ended.
    std::shared_ptr<const QHash<QString, int>> columns;
    std::vector<ImportSourceValue> values;
};

// One connection with the tally it counts on. The tally is held by reference and must outlive the
// Source.
class Source {
public:
    // `immutable`: the user's own file, opened so that SQLite creates no "-shm" or "-wal" beside it;
    // otherwise a private copy.
    Source(const QString& path, bool immutable, ReadTally& tally) : tally_(tally) {
        // The path is percent-encoded so that a "?" or "#" in it cannot start the URI's
        // parameters: "a?b.sqlite" becomes "file:a%3Fb.sqlite".
        QString uri =
            QStringLiteral("file:") + QString::fromUtf8(QUrl::toPercentEncoding(QDir::fromNativeSeparators(path), "/"));
        // A private copy is opened for writing, so that SQLite can bring its log in.
        uri += immutable ? QStringLiteral("?mode=ro&immutable=1") : QStringLiteral("?mode=rw");
        // Neither choice has the create flag, so a missing file is an error and not a new empty
        // database.
        const int flags = (immutable ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI;
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(uri.toUtf8().constData(), &raw, flags, nullptr);
        // Owned before the check, because SQLite usually gives a handle even when opening fails,
        // and the throw below must still close it.
        db_.reset(raw);
        if (rc != SQLITE_OK) throw notADatabase(QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
        // No value read may be longer than a register's field can be: a longer one fails the
        // reading as too big instead of filling memory.
        sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, kMaxSqliteValueBytes);
        // The file's schema is not ours to trust: no functions of its views or triggers run with
        // side effects, and no defensive-mode writes to the schema.
        sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        exec("PRAGMA trusted_schema = OFF");
    }

    void exec(const char* sql) {
        char* err = nullptr;
        if (const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
            const QString detail = QString::fromUtf8(err ? err : sqlite3_errmsg(db_.get()));
            sqlite3_free(err);
            fail(rc, detail);
        }
    }

    // Each row in the order SQLite gives it, counted against the caps before `each` sees it; the
    // rows are not kept, so only what `each` keeps stays in memory.
    void query(const char* sql, const std::function<void(const Row&)>& each) {
        sqlite3_stmt* raw = nullptr;
        if (const int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr); rc != SQLITE_OK)
            fail(rc, QString::fromUtf8(sqlite3_errmsg(db_.get())));
        std::unique_ptr<sqlite3_stmt, StmtCloser> st(raw);
        const int n = sqlite3_column_count(raw);
        auto columns = std::make_shared<QHash<QString, int>>();
        // Keys are lower-cased so that the file's spelling of a column does not matter. Of two
        // result columns with the same name the later one wins.
        for (int i = 0; i < n; ++i) columns->insert(QString::fromUtf8(sqlite3_column_name(raw, i)).toLower(), i);
        // One Row is refilled for each result, so a callback that wants to keep it must copy it.
        Row row{columns, {}};
        for (;;) {
            const int rc = sqlite3_step(raw);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail(rc, QString::fromUtf8(sqlite3_errmsg(db_.get())));
            // The count goes on from earlier queries: with the cap at 1,000,000, the 1,000,001st
            // row of the whole reading throws, whichever table it comes from.
            if (++tally_.rows > kMaxSqliteRows) throw tooBig();
            take(qint64(sizeof(Row)) + qint64(n) * qint64(sizeof(ImportSourceValue)));
            // Resets each slot to absent, so a null leaves no value of the previous row behind.
            row.values.assign(size_t(n), ImportSourceValue{});
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(raw, i)) {
                case SQLITE_NULL:
                    break;
                case SQLITE_INTEGER:
                    row.values[size_t(i)] = qint64(sqlite3_column_int64(raw, i));
                    break;
                case SQLITE_FLOAT:
                    row.values[size_t(i)] = sqlite3_column_double(raw, i);
                    break;
                // Texts and blobs both land here. sqlite3_column_text comes before
                // sqlite3_column_bytes because it may convert the value, and the length must be
                // that of the converted text.
                default: {
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
                    const int bytes = sqlite3_column_bytes(raw, i);
                    // As a QString: at most two bytes a UTF-8 byte, and its header.
                    take(kSqliteTextEntryBytes + 2 * qint64(bytes));
                    // A text of 10 bytes has just cost 24 + 2 * 10 = 44 bytes, charged before the
                    // string is built.
                    row.values[size_t(i)] = QString::fromUtf8(text, bytes);
                    break;
                }
                }
            }
            each(row);
        }
    }

private:
    // A value past the length limit (or a reading SQLite ran out of memory for) is the file's
    // size, not damage.
    [[noreturn]] static void fail(int rc, const QString& detail) {
        // An extended result code keeps its primary code in the low byte: 266, a read error, gives
        // 10, the general I/O error.
        const int primary = rc & 0xFF;
        if (primary == SQLITE_TOOBIG || primary == SQLITE_NOMEM) throw tooBig();
        throw notADatabase(detail);
    }

    // Adds before it compares, so after a refusal the tally shows the amount that went past the
    // cap; a sum equal to the cap still passes.
    void take(qint64 bytes) {
        tally_.bytes += bytes;
        if (tally_.bytes > kMaxSqliteGatheredBytes) throw tooBig();
    }

    std::unique_ptr<sqlite3, DbCloser> db_;
    ReadTally& tally_;
};

// SQLite's ascending order of a column: absent first, then numbers by value, then texts.
bool legacyBefore(const ImportSourceValue& a, const ImportSourceValue& b) {
    auto rank = [](const ImportSourceValue& v) {
        if (std::holds_alternative<std::monostate>(v)) return 0;
        if (std::holds_alternative<QString>(v)) return 2;
        return 1;
    };
    auto number = [](const ImportSourceValue& v) -> double {
        if (const auto* i = std::get_if<qint64>(&v)) return double(*i);
        if (const auto* d = std::get_if<double>(&v)) return *d;
        return std::get<bool>(v) ? 1 : 0;
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    if (ra == 0) return false;
    if (ra == 2) return std::get<QString>(a) < std::get<QString>(b);
    // Two integers are compared as integers: as doubles, 9007199254740992 and 9007199254740993
    // would come out equal.
    const auto* ia = std::get_if<qint64>(&a);
    const auto* ib = std::get_if<qint64>(&b);
    if (ia && ib) return *ia < *ib;
    return number(a) < number(b);
}

// `column` has to be lower-case, like the keys of the map. A column the table lacks gives an
// absent value and no error, so tables with fewer columns still load.
ImportSourceValue at(const Row& row, const char* column) {
    const int i = row.columns->value(QString::fromLatin1(column), -1);
    return i < 0 ? ImportSourceValue{} : row.values[size_t(i)];
}
std::optional<QString> text(const Row& row, const char* column) {
    return cleanStr(at(row, column));
}
std::optional<QString> date(const Row& row, const char* column) {
    return normalizeDate(at(row, column));
}
std::optional<qint64> number(const Row& row, const char* column) {
    return cleanInt(at(row, column));
}
// The key by which the tables are joined. Stored keys and lookups go through the same cleaning, so
// both sides have the same text form.
QString idOf(const Row& row, const char* column) {
    return cleanStr(at(row, column)).value_or(QString());
}

// Reads one open database from the table check to the finished bundle. Any table but "children"
// may be missing, which leaves its map empty. A table filtered by deleted_at must have that
// column, or the statement fails to prepare and the file is refused.
ImportPreviewBundle readOpen(Source& db, const QString& fileName) {
    QSet<QString> tables;
    // SQLite puts off reading the file until a statement needs it, so a file that is no database
    // is normally found out here and not on opening.
    db.query("SELECT name FROM sqlite_master WHERE type='table'",
             [&](const Row& r) { tables.insert(sourceText(at(r, "name")).toLower()); });
    if (!tables.contains(QStringLiteral("children")))
        throw ImportFormatError(QStringLiteral("A kiválasztott SQLite adatbázis nem tartalmaz \"children\" táblát."));
    // Our tables store every value. A computed column makes its value from the schema on each
    // reading, where SQLite's printf() past the length limit silently gives null, so a file whose
    // name column computes 400 MB would read as empty instead of being refused.
    for (const char* table : {"children", "nurseries", "enrollment_reasons", "legal_guardians", "enrollments",
                              "child_reasons", "fee_records"}) {
        if (!tables.contains(QLatin1String(table))) continue;
        bool computed = false;
        // `hidden` is 2 for a virtual and 3 for a stored generated column, which plain table_info
        // would not list. The name can go straight into the SQL because it comes from the fixed
        // list above and not from the file.
        const QByteArray sql = QByteArray("SELECT 1 FROM pragma_table_xinfo('") + table + "') WHERE hidden IN (2, 3)";
        db.query(sql.constData(), [&](const Row&) { computed = true; });
        if (computed)
            throw ImportFormatError(QStringLiteral("A kiválasztott SQLite adatbázis \"%1\" táblája számított oszlopot "
                                                   "tartalmaz, ilyen fájl nem importálható.")
                                        .arg(QLatin1String(table)));
    }

    ImportPreviewBundle bundle;
    bundle.fileName = fileName;
    bundle.sourceLabel = QStringLiteral("SQLite (.sqlite)");

    QHash<QString, QString> nurseryNames;
    if (tables.contains(QStringLiteral("nurseries")))
        db.query("SELECT * FROM nurseries WHERE deleted_at IS NULL", [&](const Row& r) {
            const std::optional<QString> name = text(r, "name");
            // A nursery without a name gets no record, and an enrollment that points to its id
            // later finds nothing.
            if (!name) return;
            nurseryNames.insert(idOf(r, "id"), *name);
            bundle.nurseryRecords.push_back({number(r, "legacy_id"), *name, text(r, "address").value_or(QString())});
        });
    // Has to be complete before child_reasons is read, because that callback turns each reason id
    // into its title at once.
    QHash<QString, QString> reasonTitles;
    if (tables.contains(QStringLiteral("enrollment_reasons")))
        db.query("SELECT * FROM enrollment_reasons", [&](const Row& r) {
            if (const auto title = text(r, "title")) reasonTitles.insert(idOf(r, "id"), *title);
        });
    QHash<QString, std::vector<ImportedGuardian>> guardians;
    if (tables.contains(QStringLiteral("legal_guardians")))
        db.query("SELECT * FROM legal_guardians WHERE deleted_at IS NULL", [&](const Row& r) {
            const std::optional<QString> name = text(r, "full_name");
            if (!name) return;
            ImportedGuardian g;
            g.legacyId = number(r, "legacy_id");
            g.fullName = *name;
            g.birthName = text(r, "birth_name");
            g.birthPlace = text(r, "birth_place");
            g.birthDate = date(r, "birth_date");
            g.relationship = text(r, "relationship");
            g.maritalStatus = text(r, "marital_status");
            g.citizenship = text(r, "citizenship");
            g.residenceTitle = text(r, "residence_title");
            g.mothersName = text(r, "mothers_name");
            g.taxId = text(r, "tax_id");
            g.permanentAddress = text(r, "permanent_address");
            g.temporaryAddress = text(r, "temporary_address");
            g.employmentStartDate = date(r, "employment_start_date");
            g.workplace = text(r, "workplace");
            g.occupation = text(r, "occupation");
            g.phone = text(r, "phone");
            g.email = text(r, "email");
            g.gyesWorkHours = number(r, "gyes_work_hours");
            g.gyesSince = date(r, "gyes_since");
            g.otherDateFrom = date(r, "other_date_from");
            g.notes = text(r, "notes");
            const ImportSourceValue acts = at(r, "acts_in_agreement");
            // An integer 1 or a true bool counts as yes; null, 2 or the text "1" leave it false.
            g.actsInAgreement = (std::holds_alternative<qint64>(acts) && std::get<qint64>(acts) == 1) ||
                                (std::holds_alternative<bool>(acts) && std::get<bool>(acts));
            guardians[idOf(r, "child_id")].push_back(std::move(g));
        });
    // Whole rows are kept, since their nursery ids are resolved when the child is built. Of
    // several enrollments for one child the one read last stays.
    QHash<QString, Row> enrollments;
    if (tables.contains(QStringLiteral("enrollments")))
        db.query("SELECT * FROM enrollments WHERE deleted_at IS NULL",
                 [&](const Row& r) { enrollments.insert(idOf(r, "child_id"), r); });
    QHash<QString, QStringList> reasons;
    if (tables.contains(QStringLiteral("child_reasons")))
        db.query("SELECT * FROM child_reasons", [&](const Row& r) {
            if (auto it = reasonTitles.constFind(idOf(r, "reason_id")); it != reasonTitles.constEnd())
                reasons[idOf(r, "child_id")].push_back(*it);
        });
    QHash<QString, std::vector<ImportedFee>> fees;
    if (tables.contains(QStringLiteral("fee_records")))
        db.query("SELECT * FROM fee_records WHERE deleted_at IS NULL", [&](const Row& r) {
            // Filled by position, in the order of ImportedFee's fields. An absent amount becomes
            // 0, the same as a fee of nothing.
            fees[idOf(r, "child_id")].push_back({number(r, "legacy_id"), number(r, "meal_fee_net").value_or(0),
                                                 number(r, "care_fee").value_or(0), date(r, "effective_date"),
                                                 text(r, "meal_exemption_reason"), text(r, "care_exemption_reason")});
        });

    // Sorted here rather than by SQLite, whose sorter would gather every row, however large, before
    // the first one reached the caps.
    std::vector<Row> children;
    db.query("SELECT * FROM children WHERE deleted_at IS NULL", [&](const Row& r) { children.push_back(r); });
    // Stable, so children with equal or absent legacy ids stay in the order of the query. Ids 12,
    // absent, 3 come out as absent, 3, 12.
    std::stable_sort(children.begin(), children.end(),
                     [](const Row& a, const Row& b) { return legacyBefore(at(a, "legacy_id"), at(b, "legacy_id")); });
    for (const Row& r : children) {
        const std::optional<QString> name = text(r, "full_name");
        // A child without a name is left out, together with the guardians, reasons and fees filed
        // under its id.
        if (!name) continue;
        const QString id = idOf(r, "id");
        ImportedChildRecord c;
        c.legacyId = number(r, "legacy_id");
        c.fullName = *name;
        c.birthName = text(r, "birth_name");
        c.gender = text(r, "gender");
        c.mothersName = text(r, "mothers_name");
        c.taj = text(r, "taj");
        c.birthPlace = text(r, "birth_place");
        c.birthDate = date(r, "birth_date");
        c.postalCode = text(r, "postal_code");
        c.city = text(r, "city");
        c.street = text(r, "street");
        c.houseNumber = text(r, "house_number");
        c.temporaryAddress = text(r, "temporary_address");
        c.citizenship = text(r, "citizenship").value_or(QStringLiteral("magyar"));
        c.residencePermitTitle = text(r, "residence_permit_title");
        c.residencePermitNumber = text(r, "residence_permit_number");
        c.familySituation = text(r, "family_situation");
        c.chronicIllness = text(r, "chronic_illness");
        c.otherEnrollmentReason = text(r, "other_enrollment_reason");
        c.registeredDate = date(r, "registered_date");
        c.modifiedDate = date(r, "modified_date");
        c.endDate = date(r, "end_date");
        c.status = text(r, "status");
        c.serviceType = text(r, "service_type");
        if (auto e = enrollments.constFind(id); e != enrollments.constEnd()) {
            // Absent when the id belongs to no entry of nurseryNames, as with a deleted or unnamed
            // nursery.
            auto nursery = [&](const char* column) -> std::optional<QString> {
                const auto it = nurseryNames.constFind(idOf(*e, column));
                if (it == nurseryNames.constEnd()) return std::nullopt;
                return *it;
            };
            c.plannedStartDate = date(*e, "planned_start_date");
            c.plannedEndDate = date(*e, "planned_end_date");
            c.choice1NurseryName = nursery("choice1_nursery_id");
            c.choice2NurseryName = nursery("choice2_nursery_id");
            c.choice3NurseryName = nursery("choice3_nursery_id");
            c.assignedNurseryName = nursery("assigned_nursery_id");
        }
        c.guardians = guardians.value(id);
        c.reasonTitles = reasons.value(id);
        c.fees = fees.value(id);
        bundle.childRecords.push_back(std::move(c));
    }
    return bundle;
}

} // namespace

QString sqliteTooBigMessage() {
    return QStringLiteral("A fájl egy mezője vagy a táblái túl nagyok az importáláshoz.");
}

// `path` is what gets opened, while `fileName` is just carried into the bundle. Without a caller's
// tally a local one counts, so the caps hold either way.
ImportPreviewBundle readSqliteFile(const QString& path, const QString& fileName, ReadTally* tally) {
    ReadTally own;
    ReadTally& counted = tally ? *tally : own;
    const QFileInfo wal(path + QStringLiteral("-wal"));
    // The log counts too: 700 MB with a 400 MB log is refused, though neither is too large alone.
    // A total exactly at the limit passes.
    if (QFileInfo(path).size() + (wal.exists() ? wal.size() : 0) > kMaxSqliteFileBytes)
        throw AppError(QStringLiteral("A fájl túl nagy az importáláshoz (legfeljebb 1 GB)."));
    if (!wal.exists() || wal.size() == 0) {
        Source db(path, true, counted);
        return readOpen(db, fileName);
    }
    // Rows of a live file may sit only in its log, which an immutable open would not see; a
    // private copy of both is read instead, so nothing is ever written beside the user's file.
    QTemporaryDir dir;
    if (!dir.isValid()) throw AppError(QStringLiteral("Nem hozható létre ideiglenes mappa az olvasáshoz."));
    const QString copy = dir.filePath(QStringLiteral("forras.sqlite"));
    // The copied log must be named after the copied database, or SQLite would not find it and its
    // rows would be missing.
    if (!QFile::copy(path, copy) || !QFile::copy(wal.filePath(), copy + QStringLiteral("-wal")))
        throw AppError(QStringLiteral("A kiválasztott adatbázis nem másolható ideiglenes helyre az olvasáshoz."));
    ImportPreviewBundle bundle;
    {
        // Closed at the end of this block, before the folder with both copies is removed.
        Source db(copy, false, counted);
        bundle = readOpen(db, fileName);
    }
    return bundle;
}

} // namespace nidora::import
