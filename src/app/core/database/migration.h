#pragma once

#include "core/config/initial_admin_password.h"
#include "core/database/sqlite.h"

#include <QStringList>

#include <functional>

namespace nidora::db {

using MigrationHook = std::function<void(const QString& step)>;

// Why the seed needs the initial administrator password.
enum class AdminSeed {
    NewDatabase,  // a brand-new file
    Upgrade,      // a file of schema version 1 gains the users table
    MissingAdmin, // a current file whose "admin" account was removed outside the program
};

// The seed had to create the "admin" account and no initial password was configured. Nothing was
// written; the worker opens again at the next job, so the password can still be supplied.
class InitialAdminPasswordMissing : public AppError {
public:
    explicit InitialAdminPasswordMissing(AdminSeed seed);
    AdminSeed seed() const { return seed_; }

private:
    AdminSeed seed_;
};

// Brings the open connection to the current schema version. The creation or upgrade steps and
// the version write commit together, so a failed upgrade leaves the file as it was.
void migrateDatabase(SqlConnection& c, int targetVersion, const InitialAdminPassword::Source& adminPassword,
                     const MigrationHook& hook);

// The tables a file of the stored schema version `version` (1 up to the current one) holds: the
// schema's tables less those that the upgrades above that version create.
QStringList tableNamesAtVersion(int version);

// The seeds; each runs as one transaction of its own (or inside the caller's).
void seedDefaultSettings(SqlConnection& c);
void seedDefaultAdminIfEmpty(SqlConnection& c, const InitialAdminPassword::Source& adminPassword,
                             AdminSeed seed = AdminSeed::MissingAdmin);
void seedDefaultLookupsIfEmpty(SqlConnection& c);

} // namespace nidora::db
