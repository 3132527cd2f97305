#include "core/database/migration.h"

#include "core/auth/password_hasher.h"
#include "core/database/schema.h"
#include "core/database/seed_data.h"
#include "core/database/tables.h"
#include "core/utils/hu_date_utils.h"

#include <QUuid>

#include <algorithm>

namespace nidora::db {

namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void step(const MigrationHook& hook, const QString& name) {
    // Called before the work it names, so a hook that throws stops the migration ahead of that
    // step.
    if (hook) hook(name);
}

void createTable(SqlConnection& c, const TableSpec& t) {
    c.exec(t.createTableSql());
}

// The tables that the upgrade to each version creates; every other table exists from version 1.
const std::vector<const TableSpec*>& tablesCreatedByVersion2() {
    // Both this list and the one for version 4 serve upgrade() and tableNamesAtVersion(). A table
    // added by a later version needs a list of its own as well as a place in allSchemaTables().
    // Version 3 adds only a column and so has no list.
    static const std::vector<const TableSpec*> tables{&User::table(), &AuditLog::table()};
    return tables;
}
const std::vector<const TableSpec*>& tablesCreatedByVersion4() {
    static const std::vector<const TableSpec*> tables{&GroupJournal::table(),       &GroupJournalChildrenData::table(),
                                                      &CareOrderVersion::table(),   &GroupSchedule::table(),
                                                      &DailyJournalSheet::table(),  &DailyChildEntry::table(),
                                                      &GroupPeriodicRecord::table()};
    return tables;
}

void upgrade(SqlConnection& c, int from, const InitialAdminPassword::Source& adminPassword, const MigrationHook& hook) {
    // The conditions are cumulative, not alternatives: a file of version 1 passes through all
    // three blocks, one of version 2 through the last two, and one of version 3 only through the
    // last.
    if (from < 2) {
        for (const TableSpec* t : tablesCreatedByVersion2()) {
            step(hook, QStringLiteral("create ") + t->sqlName());
            createTable(c, *t);
        }
        step(hook, QStringLiteral("seed admin"));
        // Needs the users table created just above. A missing password throws out of the
        // surrounding transaction, so the new tables are not kept either.
        seedDefaultAdminIfEmpty(c, adminPassword, AdminSeed::Upgrade);
    }
    if (from < 3) {
        step(hook, QStringLiteral("add authorized_pickup"));
        const TableSpec& children = ChildrenData::table();
        // The definition comes from the current table spec, so an upgraded file gets the same
        // column as a new one. The name must match a column of the spec, since the index is used
        // directly. SQLite adds a column to existing rows only if it may be null or has a default.
        const ColumnSpec& col = children.columns()[size_t(children.indexOf(QStringLiteral("authorized_pickup")))];
        c.exec(QStringLiteral("ALTER TABLE ") + quoteIdentifier(children.sqlName()) + QStringLiteral(" ADD COLUMN ") +
               col.definitionSql() + QLatin1Char(';'));
    }
    if (from < 4) {
        for (const TableSpec* t : tablesCreatedByVersion4()) {
            step(hook, QStringLiteral("create ") + t->sqlName());
            createTable(c, *t);
        }
    }
}

} // namespace

void migrateDatabase(SqlConnection& c, int targetVersion, const InitialAdminPassword::Source& adminPassword,
                     const MigrationHook& hook) {
    const int stored = int(c.scalarInt(QStringLiteral("PRAGMA user_version")));
    if (stored != targetVersion) {
        c.transaction([&] {
            // SQLite reports user_version 0 for a file in which it was never set, which is how a
            // brand-new file is recognised.
            if (stored == 0) {
                for (const TableSpec* t : allSchemaTables()) {
                    step(hook, QStringLiteral("create ") + t->sqlName());
                    createTable(c, *t);
                }
                step(hook, QStringLiteral("seed settings"));
                seedDefaultSettings(c);
                step(hook, QStringLiteral("seed admin"));
                seedDefaultAdminIfEmpty(c, adminPassword, AdminSeed::NewDatabase);
                step(hook, QStringLiteral("seed lookups"));
                seedDefaultLookupsIfEmpty(c);
            } else if (stored < targetVersion) {
                upgrade(c, stored, adminPassword, hook);
            }
            // A version above ours changes nothing but is written back as ours.
            step(hook, QStringLiteral("user_version"));
            c.exec(QStringLiteral("PRAGMA user_version = %1").arg(targetVersion));
        });
    }
    // Pragmas cannot run inside a transaction; they are set on every open.
    step(hook, QStringLiteral("pragmas"));
    // SQLite keeps this setting per connection, not in the file, so each open has to turn it on
    // again.
    c.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    c.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    // The audit log is only appended to and always read newest first; without this index every
    // listing sorts the whole log. Older program versions open the file unchanged.
    c.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS \"audit_logs_timestamp\" ON \"audit_logs\" (\"timestamp\")"));
    step(hook, QStringLiteral("before-open seeds"));
    // Finds the account and does nothing when the transaction above has just seeded it. Otherwise
    // it restores a removed "admin", with MissingAdmin as the default reason.
    seedDefaultAdminIfEmpty(c, adminPassword);
    seedDefaultLookupsIfEmpty(c);
}

QStringList tableNamesAtVersion(int version) {
    QStringList names;
    for (const TableSpec* t : allSchemaTables()) {
        // Compares addresses, not names: the lists and the schema point to the same spec objects.
        const auto createdBy = [t](const std::vector<const TableSpec*>& list) {
            return std::find(list.begin(), list.end(), t) != list.end();
        };
        // Version 1 leaves out both lists and yields 10 of the 19 tables, versions 2 and 3 yield
        // 12, and version 4 yields all.
        if (version < 2 && createdBy(tablesCreatedByVersion2())) continue;
        if (version < 4 && createdBy(tablesCreatedByVersion4())) continue;
        names.push_back(t->sqlName());
    }
    return names;
}

void seedDefaultSettings(SqlConnection& c) {
    // Taken once, so all settings of one run carry the same time.
    const QString now = HuDateUtils::nowUtcIso();
    c.transaction([&] {
        for (const auto& s : seed::kDefaultSettings) {
            AppSettingsCompanion row =
                AppSettingsCompanion::insert(QString::fromUtf8(s.key), QString::fromUtf8(s.value), now);
            c.insertOrUpdate(row);
        }
    });
}

InitialAdminPasswordMissing::InitialAdminPasswordMissing(AdminSeed seed)
    : AppError([seed] {
          const QString what = seed == AdminSeed::NewDatabase ? QStringLiteral("az adatbázis nem hozható létre")
                               : seed == AdminSeed::Upgrade
                                   ? QStringLiteral("a meglévő adatbázis nem frissíthető az új változatra (a "
                                                    "frissítés létrehozza az „admin” fiókot)")
                                   : QStringLiteral("a hiányzó „admin” fiók nem hozható létre");
          return QStringLiteral("Nincs megadva a rendszergazda kezdeti jelszava, ezért %1. Adja meg a telepítéskor "
                                "(NIDORA_INITIAL_ADMIN_PASSWORD) vagy az első indításkor.")
              .arg(what);
      }()),
      seed_(seed) {}

void seedDefaultAdminIfEmpty(SqlConnection& c, const InitialAdminPassword::Source& adminPassword, AdminSeed seed) {
    c.transaction([&] {
        // Looks for the name "admin", not for an empty table, so a file with other accounts but no
        // "admin" still gets one. The password is asked for only after this check.
        if (c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM \"users\" WHERE \"username\" = ?"),
                        {QStringLiteral("admin")}) > 0)
            return;
        // An unset source is treated as no password, because calling an empty std::function would
        // throw. An empty password is refused in the same way.
        const std::optional<QString> password = adminPassword ? adminPassword() : std::nullopt;
        if (!password || password->isEmpty()) throw InitialAdminPasswordMissing(seed);
        const QString now = HuDateUtils::nowUtcIso();
        // Only the hash made with a fresh salt goes into the row, never the password itself.
        UsersCompanion admin = UsersCompanion::insert(
            newId(), QStringLiteral("admin"), QStringLiteral("Intézményvezető (Admin)"), QStringLiteral("director"),
            PasswordHasher::hashPassword(*password, PasswordHasher::generateSalt()), now, now);
        admin.isActive = true;
        admin.mustChangePassword = true;
        admin.lastLoginAt = nullptr;
        c.insert(admin);
    });
}

void seedDefaultLookupsIfEmpty(SqlConnection& c) {
    c.transaction([&] {
        // Defaults return only when the table has no rows at all. Deleting some entries is
        // lasting, but deleting all of them brings the whole list back at the next open.
        if (c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM \"enrollment_reasons\"")) == 0) {
            const QString now = HuDateUtils::nowUtcIso();
            qint64 n = 0;
            for (const char* title : seed::kDefaultEnrollmentReasons) {
                // Counts from 1 and serves as both legacy id and sort order: the first title gets
                // 1 and 1, the second 2 and 2.
                ++n;
                EnrollmentReasonsCompanion r;
                r.id = newId();
                r.legacyId = n;
                r.title = QString::fromUtf8(title);
                r.sortOrder = n;
                r.createdAt = now;
                r.updatedAt = now;
                c.insert(r);
            }
        }
    });
    // Checked apart from the enrollment reasons, so one list can be refilled while the other stays
    // untouched.
    c.transaction([&] {
        if (c.scalarInt(QStringLiteral("SELECT COUNT(*) FROM \"fee_exemption_reasons\"")) == 0) {
            const QString now = HuDateUtils::nowUtcIso();
            auto add = [&](const char* category, const auto& titles) {
                // Starts again for each category, so the meal and the care reasons are each
                // numbered from 1.
                qint64 order = 0;
                for (const char* title : titles) {
                    FeeExemptionReasonsCompanion r = FeeExemptionReasonsCompanion::insert(
                        newId(), QString::fromUtf8(category), QString::fromUtf8(title), now, now);
                    r.sortOrder = ++order;
                    c.insert(r);
                }
            };
            add(seed::kMealCategory, seed::kDefaultMealExemptionReasons);
            add(seed::kCareCategory, seed::kDefaultCareExemptionReasons);
        }
    });
}

} // namespace nidora::db
