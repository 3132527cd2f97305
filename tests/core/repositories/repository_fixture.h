/*
 * Gives repository tests a temporary database, a repository on top of it and short helpers for
 * putting rows in place. The add helpers turn a spec or plain arguments into a row and insert it
 * on the database worker, past the repository. Tests then run the repository's coroutines to their
 * end through await, and can look at the stored data directly with storedChild and count.
 */
#pragma once

#include "core/database/tables.h"
#include "core/repositories/local_nidora_repository.h"
#include "support/async_test.h"
#include "support/recording_change_listener.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <optional>

namespace nidora::test {

// Must stay in ascending order: guardian sorting is tested with all three, and the helpers use kT1
// as the usual creation time and kT2 as the deletion time.
inline const QString kT1 = QStringLiteral("2024-01-01T10:00:00.000Z");
inline const QString kT2 = QStringLiteral("2024-02-01T10:00:00.000Z");
inline const QString kT3 = QStringLiteral("2024-03-01T10:00:00.000Z");

// Lists compared as one text read better in failure messages.
inline std::string str(const QStringList& l) {
    return l.join(QStringLiteral(" | ")).toStdString();
}

// Tests fill this with designated initializers, which must follow the order of declaration, so
// moving a field breaks them. An optional left out reaches the row as no value.
struct ChildSpec {
    QString id;
    QString name;
    std::optional<qint64> legacyId;
    std::optional<QString> registered;
    std::optional<QString> status;
    std::optional<QString> taj;
    std::optional<QString> birthName;
    std::optional<QString> mothersName;
    std::optional<QString> endDate;
    bool deleted = false;
};

struct EnrollmentSpec {
    QString id;
    QString childId;
    std::optional<QString> plannedStart;
    std::optional<QString> plannedEnd;
    std::optional<QString> assignedNurseryId;
    std::optional<QString> choice1NurseryId;
    bool deleted = false;
};

// A fresh seeded database with a repository whose change events are recorded; rows are
// written straight through the worker so that the setup itself reports nothing.
class RepositoryFixture : public ::testing::Test {
protected:
    // The order of these members matters: the repository is built from t.db and the listener's
    // callback, so both must exist before it and, as destruction runs in reverse, outlive it.
    TempDatabase t;
    RecordingChangeListener listener;
    LocalNidoraRepository repo{t.db, listener.callback()};

    // Runs f with the worker's connection, waits for it and passes its result on, so a row is in
    // place when an add helper returns.
    template <class F>
    auto onWorker(F f) {
        return runSync(t.db->run(std::move(f)));
    }
    template <class T>
    T await(QCoro::Task<T> task) {
        return runSync(std::move(task));
    }

    void addChild(const ChildSpec& s) {
        // The spec is copied into the lambda, so the work does not depend on the caller's
        // temporary.
        onWorker([s](db::SqlConnection& c) {
            auto row = db::ChildrenCompanion::insert(s.id, s.name, kT1, kT1);
            row.legacyId = s.legacyId;
            row.registeredDate = s.registered;
            row.status = s.status;
            row.taj = s.taj;
            row.birthName = s.birthName;
            row.mothersName = s.mothersName;
            row.endDate = s.endDate;
            if (s.deleted) row.deletedAt = kT2;
            c.insert(row);
        });
    }

    void addEnrollment(const EnrollmentSpec& s) {
        onWorker([s](db::SqlConnection& c) {
            auto row = db::EnrollmentsCompanion::insert(s.id, s.childId, kT1, kT1);
            row.plannedStartDate = s.plannedStart;
            row.plannedEndDate = s.plannedEnd;
            row.assignedNurseryId = s.assignedNurseryId;
            row.choice1NurseryId = s.choice1NurseryId;
            if (s.deleted) row.deletedAt = kT2;
            c.insert(row);
        });
    }

    void addGuardian(const QString& id, const QString& childId, const QString& name, const QString& createdAt,
                     bool acting = false, bool deleted = false) {
        onWorker([=](db::SqlConnection& c) { c.insert(guardianRow(id, childId, name, createdAt, acting, deleted)); });
    }

    // Only builds the row; addGuardian does the insert. The update time is set equal to the
    // creation time.
    static db::LegalGuardiansCompanion guardianRow(const QString& id, const QString& childId, const QString& name,
                                                   const QString& createdAt, bool acting = false,
                                                   bool deleted = false) {
        db::LegalGuardiansCompanion g;
        g.id = id;
        g.childId = childId;
        g.fullName = name;
        g.actsInAgreement = acting;
        g.createdAt = createdAt;
        g.updatedAt = createdAt;
        if (deleted) g.deletedAt = kT2;
        return g;
    }

    void addNursery(const QString& id, const QString& name, std::optional<qint64> legacyId = std::nullopt,
                    bool deleted = false) {
        onWorker([=](db::SqlConnection& c) {
            auto row = db::NurseriesCompanion::insert(id, name, kT1, kT1);
            row.legacyId = legacyId;
            if (deleted) row.deletedAt = kT2;
            c.insert(row);
        });
    }

    // Selects by id with no condition on deletedAt, so a soft-deleted child can be inspected too.
    std::optional<db::ChildrenData> storedChild(const QString& id) {
        return onWorker([id](db::SqlConnection& c) {
            return c.selectOne<db::ChildrenData>(QStringLiteral("WHERE \"id\" = ?"), {id});
        });
    }

    qint64 count(const QString& sql, const db::SqlValues& binds = {}) {
        return onWorker([sql, binds](db::SqlConnection& c) { return c.scalarInt(sql, binds); });
    }
};

} // namespace nidora::test
