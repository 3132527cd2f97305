#pragma once

#include "core/database/app_database.h"

#include <QTemporaryDir>
#include <memory>

namespace nidora::test {

inline const QString kTestAdminPassword = QStringLiteral("Teszt-Admin-1");

// A database in a fresh temporary folder, seeded with a known initial administrator password.
struct TempDatabase {
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;

    explicit TempDatabase(std::optional<QString> adminPassword = kTestAdminPassword) {
        db = std::make_shared<AppDatabase>(path(), [adminPassword] { return adminPassword; });
    }
    // A task the test left waiting may still hold the database; the worker at least finishes the
    // jobs it has (the first one migrates) before the test ends, not while the process exits.
    ~TempDatabase() {
        if (db && db.use_count() > 1) db->submit([](db::SqlConnection&) {}).waitForFinished();
    }
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    QString path() const { return dir.filePath(QStringLiteral("nidora.sqlite")); }
};

} // namespace nidora::test
