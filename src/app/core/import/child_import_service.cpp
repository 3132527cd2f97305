/*
 * Reads a file of children in one of several formats into a common preview, and writes such a
 * preview to the database. parseFile picks the reader by the file's extension, and the readers all
 * return an ImportPreviewBundle. executeImport takes that bundle and runs as a single database job
 * in one transaction: ImportRun first loads the existing nurseries, reasons and children into
 * lookups, then inserts each child with its related rows and keeps the lookups current. Thus a
 * record is compared with the database and with the earlier records of the same file.
 */
#include "core/import/child_import_service.h"

#include "core/database/app_database.h"
#include "core/database/tables.h"
#include "core/import/access_reader.h"
#include "core/import/csv_reader.h"
#include "core/import/import_errors.h"
#include "core/import/import_mapping.h"
#include "core/import/sqlite_reader.h"
#include "core/import/xlsx_reader.h"
#include "core/utils/hu_date_utils.h"
#include "core/utils/thread_pool_task.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>

namespace nidora {

namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Only the last dot counts and case does not: "lista.2026.XLSX" gives "xlsx". A name with no dot,
// or with one at its end, gives an empty text, which parseFile refuses as unsupported.
QString extensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    return fileName.mid(dot + 1).toLower();
}

// The whole file, refused unread when it is over the cap.
QByteArray readCappedFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("A fájl nem nyitható meg: %1").arg(file.errorString()));
    if (file.size() > import::kMaxImportFileBytes) throw AppError(import::fileTooLargeMessage());
    // read() with a limit, so a file that grows meanwhile is still capped.
    QByteArray bytes = file.read(import::kMaxImportFileBytes + 1);
    // One byte more than the cap was asked for, so a result longer than the cap proves that the
    // file is too large, while a file of exactly the cap passes.
    if (bytes.size() > import::kMaxImportFileBytes) throw AppError(import::fileTooLargeMessage());
    // read() returns only the bytes it got, so a failure midway shows up in error() alone; without
    // this test a shortened file would be imported as if whole.
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("A fájl nem olvasható: %1").arg(file.errorString()));
    return bytes;
}

// Spacing is ignored when TAJ numbers are compared: "123 456 788" and "123456788" give the same
// key. An empty key means there is no number, and callers must not match on it.
QString tajKey(const std::optional<QString>& taj) {
    if (!taj) return {};
    QString key;
    key.reserve(taj->size());
    for (QChar c : *taj)
        if (!c.isSpace()) key += c;
    return key;
}

// The second key for finding duplicates, such as "minta bence|2024-05-12". Without a birth date it
// ends at the bar, so two undated children of the same name match each other, but neither matches
// a dated one.
QString nameKey(const QString& fullName, const std::optional<QString>& birthDate) {
    return fullName.toLower() + QLatin1Char('|') + birthDate.value_or(QString());
}

} // namespace

// The parameters are taken by value because the coroutine may be suspended while its caller goes
// on; the lambdas copy them for the same reason. For CSV and Excel only the file reading goes to
// the thread pool, and the parsing follows once the bytes are back.
QCoro::Task<ImportPreviewBundle> ChildImportService::parseFile(QString fileName, QString path) {
    const QString ext = extensionOf(fileName);
    // Named first: GCC 12 miscompiles a capturing lambda built inside a co_await expression.
    auto readBytes = [path] { return readCappedFile(path); };
    if (ext == QLatin1String("csv") || ext == QLatin1String("txt")) {
        QByteArray bytes = co_await runOnThreadPool(readBytes);
        co_return parseCsvBytes(bytes, fileName);
    }
    if (ext == QLatin1String("xlsx")) {
        QByteArray bytes = co_await runOnThreadPool(readBytes);
        co_return parseXlsxBytes(bytes, fileName);
    }
    if (ext == QLatin1String("sqlite") || ext == QLatin1String("db") || ext == QLatin1String("sqlite3")) {
        // Its own connection, off the UI thread and apart from the program's database worker.
        auto readSqlite = [path, fileName] { return parseSqliteFile(path, fileName); };
        co_return co_await runOnThreadPool(readSqlite);
    }
    if (ext == QLatin1String("accdb") || ext == QLatin1String("mdb"))
        co_return co_await parseAccessFile(path, fileName);
    throw ImportFormatError(QStringLiteral("Nem támogatott fájlformátum: .") + ext +
                            QStringLiteral(" (támogatott: accdb, mdb, xlsx, csv, sqlite, db)"));
}

ImportPreviewBundle ChildImportService::parseCsvBytes(const QByteArray& bytes, const QString& fileName) {
    // parseFile has already applied this cap while reading, but the function can also be called
    // with bytes from elsewhere.
    if (bytes.size() > import::kMaxImportFileBytes) throw AppError(import::fileTooLargeMessage());
    QStringList notices;
    const std::vector<import::TabularRow> rows = import::readCsvRows(import::decodeBestEffortText(bytes), &notices);
    ImportPreviewBundle bundle = import::bundleFromTabularRows(fileName, QStringLiteral("CSV"), rows);
    // The reader's notices about the text come first, then those of the mapping.
    bundle.notices = notices + bundle.notices;
    return bundle;
}

// No deadline is passed, so kAccessReadDeadline applies: 120 seconds for the whole reading.
QCoro::Task<ImportPreviewBundle> ChildImportService::parseAccessFile(QString path, QString fileName) {
    co_return co_await import::readAccessFile(path, fileName, import::defaultAccessExporter());
}

ImportPreviewBundle ChildImportService::parseSqliteFile(const QString& path, const QString& fileName) {
    return import::readSqliteFile(path, fileName);
}

ImportPreviewBundle ChildImportService::parseXlsxBytes(const QByteArray& bytes, const QString& fileName) {
    if (bytes.size() > import::kMaxImportFileBytes) throw AppError(import::fileTooLargeMessage());
    return import::bundleFromTabularRows(fileName, QStringLiteral("Excel (.xlsx)"), import::readXlsxRows(bytes));
}

namespace {

// The state of one import, living only inside the transaction. It refers to the bundle and the
// connection, so both must outlive it. readIndexes has to run before the first importChild, or the
// existing rows would not be recognised.
struct ImportRun {
    const ImportPreviewBundle& bundle;
    db::SqlConnection& c;
    QString now;
    QString today;
    ImportExecutionResult result;
    QHash<QString, QString> nurseryIndex;
    QHash<QString, QString> reasonIndex;
    QSet<QString> tajKeys;
    QSet<QString> nameKeys;
    qint64 legacyCounter = 0;

    // Returns the id of the nursery with this name, creating it if needed. Case and outer spaces
    // do not matter: " NAPSUGÁR" finds "Napsugár". An existing nursery is left as it is, so
    // address and legacyId are used only for a new row. A missing or blank name gives no id and
    // creates nothing.
    std::optional<QString> ensureNursery(const std::optional<QString>& rawName, const QString& address = {},
                                         std::optional<qint64> legacyId = std::nullopt) {
        if (!rawName) return std::nullopt;
        const QString name = rawName->trimmed();
        if (name.isEmpty()) return std::nullopt;
        const QString key = name.toLower();
        if (auto it = nurseryIndex.constFind(key); it != nurseryIndex.constEnd()) return *it;
        db::NurseriesCompanion row = db::NurseriesCompanion::insert(newId(), name, now, now);
        row.legacyId = legacyId;
        row.address = address;
        c.insert(row);
        // Entered at once, so the next child naming this nursery gets the same row instead of a
        // second one.
        nurseryIndex.insert(key, row.id.value());
        ++result.nurseriesCreated;
        return row.id.value();
    }

    void readIndexes() {
        {
            db::Statement st = c.prepare(QStringLiteral("SELECT id, name FROM nurseries WHERE deleted_at IS NULL"));
            while (st.step()) nurseryIndex.insert(st.text(1).toLower(), st.text(0));
        }
        // The file's own nurseries come after the stored ones, so that known names are not created
        // again, and before the children. If a child's choice created the nursery first, it would
        // lack its address and legacy number.
        for (const ImportedNursery& n : bundle.nurseryRecords) ensureNursery(n.name, n.address, n.legacyId);
        {
            db::Statement st =
                c.prepare(QStringLiteral("SELECT id, title FROM enrollment_reasons WHERE deleted_at IS NULL"));
            while (st.step()) reasonIndex.insert(st.text(1).toLower(), st.text(0));
        }
        db::Statement st = c.prepare(
            QStringLiteral("SELECT legacy_id, taj, full_name, birth_date FROM children WHERE deleted_at IS NULL"));
        while (st.step()) {
            // Finds the highest legacy number in use, from which importChild counts on. Rows
            // without a number are passed over; in an empty table the counter stays 0 and the
            // first new number is 1.
            if (!st.isNull(0)) legacyCounter = std::max(legacyCounter, st.integer(0));
            const QString taj = tajKey(st.isNull(1) ? std::nullopt : std::optional<QString>(st.text(1)));
            if (!taj.isEmpty()) tajKeys.insert(taj);
            nameKeys.insert(nameKey(st.text(2), st.isNull(3) ? std::nullopt : std::optional<QString>(st.text(3))));
        }
    }

    // Inserts one child and everything that hangs on it, or only counts it when it is a duplicate.
    // The child's row goes first, because the rows that follow carry its id.
    void importChild(const ImportedChildRecord& r, bool skipDuplicates) {
        const QString taj = tajKey(r.taj);
        const QString name = nameKey(r.fullName.trimmed(), r.birthDate);
        // Either key is enough. The same TAJ under a changed name is a duplicate, and so is the
        // same name and birth date with a different or missing TAJ. A repeated child of the file
        // is also caught, since the keys are added below after each insert.
        if (skipDuplicates && ((!taj.isEmpty() && tajKeys.contains(taj)) || nameKeys.contains(name))) {
            ++result.duplicatesSkipped;
            return;
        }
        const QString childId = newId();
        ++legacyCounter;
        db::ChildrenCompanion child = db::ChildrenCompanion::insert(childId, r.fullName, now, now);
        // A number from the file is kept; otherwise the counter supplies one. It moves on for each
        // child imported: from 40, a child without a number gets 41, the next keeps its own 7, and
        // a third without one gets 43.
        child.legacyId = r.legacyId.value_or(legacyCounter);
        child.registeredDate = r.registeredDate.value_or(today);
        child.modifiedDate = r.modifiedDate.value_or(today);
        child.status = r.status.value_or(QStringLiteral("Várólistás"));
        child.serviceType = r.serviceType;
        child.birthName = r.birthName;
        child.gender = r.gender;
        child.mothersName = r.mothersName;
        child.taj = r.taj;
        child.birthPlace = r.birthPlace;
        child.birthDate = r.birthDate;
        child.postalCode = r.postalCode;
        child.city = r.city;
        child.street = r.street;
        child.houseNumber = r.houseNumber;
        child.temporaryAddress = r.temporaryAddress;
        child.citizenship = r.citizenship;
        child.residencePermitTitle = r.residencePermitTitle;
        child.residencePermitNumber = r.residencePermitNumber;
        child.familySituation = r.familySituation;
        child.chronicIllness = r.chronicIllness;
        child.otherEnrollmentReason = r.otherEnrollmentReason;
        child.endDate = r.endDate;
        c.insert(child);
        if (!taj.isEmpty()) tajKeys.insert(taj);
        nameKeys.insert(name);
        ++result.childrenImported;

        // The nurseries are found or created before the enrollment that refers to them. The
        // enrollment is written even when the record names no nursery and no dates, so each
        // imported child has one.
        const std::optional<QString> choice1 = ensureNursery(r.choice1NurseryName);
        const std::optional<QString> choice2 = ensureNursery(r.choice2NurseryName);
        const std::optional<QString> choice3 = ensureNursery(r.choice3NurseryName);
        const std::optional<QString> assigned = ensureNursery(r.assignedNurseryName);
        db::EnrollmentsCompanion enrollment = db::EnrollmentsCompanion::insert(newId(), childId, now, now);
        enrollment.plannedStartDate = r.plannedStartDate;
        enrollment.choice1NurseryId = choice1;
        enrollment.choice2NurseryId = choice2;
        enrollment.choice3NurseryId = choice3;
        enrollment.assignedNurseryId = assigned;
        enrollment.plannedEndDate = r.plannedEndDate;
        c.insert(enrollment);

        for (const ImportedGuardian& g : r.guardians) {
            db::LegalGuardiansCompanion row;
            row.id = newId();
            row.childId = childId;
            row.legacyId = g.legacyId;
            row.fullName = g.fullName;
            row.birthName = g.birthName;
            row.birthPlace = g.birthPlace;
            row.birthDate = g.birthDate;
            row.relationship = g.relationship;
            row.maritalStatus = g.maritalStatus;
            row.citizenship = g.citizenship;
            row.residenceTitle = g.residenceTitle;
            row.mothersName = g.mothersName;
            row.taxId = g.taxId;
            row.permanentAddress = g.permanentAddress;
            row.temporaryAddress = g.temporaryAddress;
            row.employmentStartDate = g.employmentStartDate;
            row.workplace = g.workplace;
            row.occupation = g.occupation;
            row.phone = g.phone;
            row.email = g.email;
            row.gyesWorkHours = g.gyesWorkHours;
            row.gyesSince = g.gyesSince;
            row.otherDateFrom = g.otherDateFrom;
            row.notes = g.notes;
            row.actsInAgreement = g.actsInAgreement;
            row.createdAt = now;
            row.updatedAt = now;
            c.insert(row);
            ++result.guardiansImported;
        }

        // Unlike nurseries, reasons are not created here: a title that matches none in the
        // database is passed over. The set holds ids, not titles, so two spellings that differ
        // only in case link the reason once.
        QSet<QString> linked;
        for (const QString& title : r.reasonTitles) {
            const auto it = reasonIndex.constFind(title.toLower());
            if (it == reasonIndex.constEnd() || linked.contains(*it)) continue;
            linked.insert(*it);
            db::ChildReasonsCompanion link;
            link.id = newId();
            link.childId = childId;
            link.reasonId = *it;
            link.createdAt = now;
            c.insert(link);
        }

        for (const ImportedFee& f : r.fees) {
            db::FeeRecordsCompanion row;
            row.id = newId();
            row.childId = childId;
            row.legacyId = f.legacyId;
            row.mealFeeNet = f.mealFeeNet;
            row.careFee = f.careFee;
            row.effectiveDate = f.effectiveDate;
            row.mealExemptionReason = f.mealExemptionReason;
            row.careExemptionReason = f.careExemptionReason;
            row.createdAt = now;
            row.updatedAt = now;
            c.insert(row);
            ++result.feeRecordsImported;
        }
    }
};

} // namespace

QCoro::Task<ImportExecutionResult> ChildImportService::executeImport(ImportPreviewBundle bundle,
                                                                     std::shared_ptr<AppDatabase> database,
                                                                     std::optional<int> maxChildren,
                                                                     bool skipDuplicates) {
    // Both times are taken once, before the job is queued, so the rows of one import share the
    // same stamps however long it runs.
    const QString now = HuDateUtils::nowUtcIso();
    const QString today = HuDateUtils::todayIso();
    // Sharing the bundle lets the job be copied without copying the records, and keeps them alive
    // until the job has run.
    auto shared = std::make_shared<const ImportPreviewBundle>(std::move(bundle));
    // One job: no other queued work (a screen's or the LAN server's write) can land inside the
    // transaction between two of its statements.
    auto job = [shared, now, today, maxChildren, skipDuplicates](db::SqlConnection& c) {
        return c.transaction([&] {
            ImportRun run{*shared, c, now, today, {}, {}, {}, {}, {}, 0};
            run.readIndexes();
            const auto& records = shared->childRecords;
            size_t count = records.size();
            // No value, 0 or a negative number means no limit. The limit counts records read, not
            // children inserted: with 10, and 4 duplicates skipped among the first 10, 6 are
            // imported.
            if (maxChildren && *maxChildren >= 1) count = std::min(count, size_t(*maxChildren));
            for (size_t i = 0; i < count; ++i) run.importChild(records[i], skipDuplicates);
            return run.result;
        });
    };
    co_return co_await database->run(std::move(job));
}

// Builds the sample table that users can fill in. The header and the example both have 21 fields
// in the same order, so a column added to one must be added to the other. Semicolons separate the
// fields, which leaves the comma inside an address free of quoting.
QByteArray ChildImportService::buildSampleCsvBytes() {
    const QString header = QStringLiteral(
        "Gyermek neve;Születési neve;Neme;Anyja neve;TAJ;Születési hely;Születési idő;Irsz;Város;Utca;Házszám;"
        "Tartózkodási hely;Állampolgárság;Státusz;Nyilvántartásba vétel;Tervezett kezdés;Bölcsőde;"
        "Törvényes képviselő;Képviselő jogcíme;Telefon;E-mail");
    const QString example =
        QStringLiteral("Minta Bence;Minta Bence;fiú;Minta Katalin;123 456 788;Pécs;2024-05-12;7632;Pécs;Fő utca;1;"
                       "7632 Pécs, Fő utca 1.;magyar;Várólistás;2026-09-01;2026-09-15;Napsugár Bölcsőde;Minta Katalin;"
                       "édesanya;+36 30 123 4567;minta.katalin@example.com");
    // The UTF-8 byte order mark lets Excel recognise the encoding; without it the accented letters
    // may be shown wrongly.
    QByteArray out("\xEF\xBB\xBF");
    out += header.toUtf8() + "\r\n" + example.toUtf8() + "\r\n";
    return out;
}

} // namespace nidora
