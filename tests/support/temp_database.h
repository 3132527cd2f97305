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
    QString path() const { return dir.filePath(QStringLiteral("nidora.sqlite")); }
};

} // namespace nidora::test
