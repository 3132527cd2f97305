#pragma once

#include "core/config/initial_admin_password.h"
#include "core/database/sqlite.h"

#include <functional>

namespace nidora::db {

using MigrationHook = std::function<void(const QString& step)>;

// Brings the open connection to the current schema version. The creation or upgrade steps and
// the version write commit together, so a failed upgrade leaves the file as it was.
void migrateDatabase(SqlConnection& c, int targetVersion, const InitialAdminPassword::Source& adminPassword,
                     const MigrationHook& hook);

// The seeds; each runs as one transaction of its own (or inside the caller's).
void seedDefaultSettings(SqlConnection& c);
void seedDefaultAdminIfEmpty(SqlConnection& c, const InitialAdminPassword::Source& adminPassword);
void seedDefaultLookupsIfEmpty(SqlConnection& c);

} // namespace nidora::db
