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

#include <memory>

namespace nidora::import {

namespace {

AppError notADatabase(const QString& detail) {
    return AppError(QStringLiteral("A kiválasztott fájl nem olvasható SQLite adatbázisként: ") + detail);
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtCloser {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

using Row = QHash<QString, ImportSourceValue>;

class Source {
public:
    // `immutable`: the user's own file, opened so that SQLite creates no "-shm" or "-wal" beside it;
    // otherwise a private copy.
    Source(const QString& path, bool immutable) {
        QString uri =
            QStringLiteral("file:") + QString::fromUtf8(QUrl::toPercentEncoding(QDir::fromNativeSeparators(path), "/"));
        // A private copy is opened for writing, so that SQLite can bring its log in.
        uri += immutable ? QStringLiteral("?mode=ro&immutable=1") : QStringLiteral("?mode=rw");
        const int flags = (immutable ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI;
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(uri.toUtf8().constData(), &raw, flags, nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK) throw notADatabase(QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
        // The file's schema is not ours to trust: no functions of its views or triggers run with
        // side effects, and no defensive-mode writes to the schema.
        sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        exec("PRAGMA trusted_schema = OFF");
    }

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const QString detail = QString::fromUtf8(err ? err : sqlite3_errmsg(db_.get()));
            sqlite3_free(err);
            throw notADatabase(detail);
        }
    }

    std::vector<Row> query(const char* sql) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK)
            throw notADatabase(QString::fromUtf8(sqlite3_errmsg(db_.get())));
        std::unique_ptr<sqlite3_stmt, StmtCloser> st(raw);
        const int n = sqlite3_column_count(raw);
        QStringList names;
        for (int i = 0; i < n; ++i) names << QString::fromUtf8(sqlite3_column_name(raw, i)).toLower();
        std::vector<Row> rows;
        for (;;) {
            const int rc = sqlite3_step(raw);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) throw notADatabase(QString::fromUtf8(sqlite3_errmsg(db_.get())));
            Row row;
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(raw, i)) {
                case SQLITE_INTEGER:
                    row.insert(names[i], qint64(sqlite3_column_int64(raw, i)));
                    break;
                case SQLITE_FLOAT:
                    row.insert(names[i], sqlite3_column_double(raw, i));
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB:
                    row.insert(names[i], QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, i)),
                                                           sqlite3_column_bytes(raw, i)));
                    break;
                default:
                    break;
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    std::unique_ptr<sqlite3, DbCloser> db_;
};

ImportSourceValue at(const Row& row, const char* column) {
    return row.value(QString::fromLatin1(column));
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
QString idOf(const Row& row, const char* column) {
    return cleanStr(at(row, column)).value_or(QString());
}

ImportPreviewBundle readOpen(Source& db, const QString& fileName) {
    QSet<QString> tables;
    for (const Row& r : db.query("SELECT name FROM sqlite_master WHERE type='table'"))
        tables.insert(sourceText(at(r, "name")).toLower());
    if (!tables.contains(QStringLiteral("children")))
        throw ImportFormatError(QStringLiteral("A kiválasztott SQLite adatbázis nem tartalmaz \"children\" táblát."));

    ImportPreviewBundle bundle;
    bundle.fileName = fileName;
    bundle.sourceLabel = QStringLiteral("SQLite (.sqlite)");

    QHash<QString, QString> nurseryNames;
    if (tables.contains(QStringLiteral("nurseries")))
        for (const Row& r : db.query("SELECT * FROM nurseries WHERE deleted_at IS NULL")) {
            const std::optional<QString> name = text(r, "name");
            if (!name) continue;
            nurseryNames.insert(idOf(r, "id"), *name);
            bundle.nurseryRecords.push_back({number(r, "legacy_id"), *name, text(r, "address").value_or(QString())});
        }
    QHash<QString, QString> reasonTitles;
    if (tables.contains(QStringLiteral("enrollment_reasons")))
        for (const Row& r : db.query("SELECT * FROM enrollment_reasons"))
            if (const auto title = text(r, "title")) reasonTitles.insert(idOf(r, "id"), *title);
    QHash<QString, std::vector<ImportedGuardian>> guardians;
    if (tables.contains(QStringLiteral("legal_guardians")))
        for (const Row& r : db.query("SELECT * FROM legal_guardians WHERE deleted_at IS NULL")) {
            const std::optional<QString> name = text(r, "full_name");
            if (!name) continue;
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
            g.actsInAgreement = (std::holds_alternative<qint64>(acts) && std::get<qint64>(acts) == 1) ||
                                (std::holds_alternative<bool>(acts) && std::get<bool>(acts));
            guardians[idOf(r, "child_id")].push_back(std::move(g));
        }
    QHash<QString, Row> enrollments;
    if (tables.contains(QStringLiteral("enrollments")))
        for (Row& r : db.query("SELECT * FROM enrollments WHERE deleted_at IS NULL"))
            enrollments.insert(idOf(r, "child_id"), std::move(r));
    QHash<QString, QStringList> reasons;
    if (tables.contains(QStringLiteral("child_reasons")))
        for (const Row& r : db.query("SELECT * FROM child_reasons"))
            if (auto it = reasonTitles.constFind(idOf(r, "reason_id")); it != reasonTitles.constEnd())
                reasons[idOf(r, "child_id")].push_back(*it);
    QHash<QString, std::vector<ImportedFee>> fees;
    if (tables.contains(QStringLiteral("fee_records")))
        for (const Row& r : db.query("SELECT * FROM fee_records WHERE deleted_at IS NULL"))
            fees[idOf(r, "child_id")].push_back({number(r, "legacy_id"), number(r, "meal_fee_net").value_or(0),
                                                 number(r, "care_fee").value_or(0), date(r, "effective_date"),
                                                 text(r, "meal_exemption_reason"), text(r, "care_exemption_reason")});

    for (const Row& r : db.query("SELECT * FROM children WHERE deleted_at IS NULL ORDER BY legacy_id ASC")) {
        const std::optional<QString> name = text(r, "full_name");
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

ImportPreviewBundle readSqliteFile(const QString& path, const QString& fileName) {
    const QFileInfo wal(path + QStringLiteral("-wal"));
    if (!wal.exists() || wal.size() == 0) {
        Source db(path, true);
        return readOpen(db, fileName);
    }
    // Rows of a live file may sit only in its log, which an immutable open would not see; a
    // private copy of both is read instead, so nothing is ever written beside the user's file.
    QTemporaryDir dir;
    if (!dir.isValid()) throw AppError(QStringLiteral("Nem hozható létre ideiglenes mappa az olvasáshoz."));
    const QString copy = dir.filePath(QStringLiteral("forras.sqlite"));
    if (!QFile::copy(path, copy) || !QFile::copy(wal.filePath(), copy + QStringLiteral("-wal")))
        throw AppError(QStringLiteral("A kiválasztott adatbázis nem másolható ideiglenes helyre az olvasáshoz."));
    ImportPreviewBundle bundle;
    {
        Source db(copy, false);
        bundle = readOpen(db, fileName);
    }
    return bundle;
}

} // namespace nidora::import
