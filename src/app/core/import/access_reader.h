#pragma once

#include "core/import/import_records.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace nidora::import {

inline constexpr std::chrono::milliseconds kAccessReadDeadline{120'000};

// "Nem sikerült kiolvasni az Access (.accdb) adatbázist. …", with "Részletek: " and `details`
// on a line of its own when there are any.
QString accessReadFailureMessage(const QString& details);

// Maps the seven-member export object of a legacy Access database to the preview.
ImportPreviewBundle bundleFromAccessExport(const nlohmann::ordered_json& root, const QString& fileName);

// The export object and the legacy tables (Gyermek_torzs, …) whose reading broke off: their
// members hold the rows read before that.
struct AccessExport {
    nlohmann::ordered_json root;
    QStringList incompleteTables;
};

// "A(z) <table> tábla nem olvasható végig; a beolvasott adatok hiányosak lehetnek."
QString incompleteTableNotice(const QString& table);

// What turns an Access file into the export object. Throws ImportReadError.
class AccessExporter {
public:
    virtual ~AccessExporter() = default;
    virtual QCoro::Task<AccessExport> exportTables(QString path, std::chrono::milliseconds deadline) = 0;
};

// Reads the tables with mdb-tables and mdb-json, found on the search path.
class MdbToolsExporter : public AccessExporter {
public:
    QCoro::Task<AccessExport> exportTables(QString path, std::chrono::milliseconds deadline) override;
};

// Drives Microsoft Access through Windows PowerShell: a constant script, both paths in the
// environment, powershell.exe from the system folder (or `program`).
class PowerShellAccessExporter : public AccessExporter {
public:
    explicit PowerShellAccessExporter(QString program = defaultProgram()) : program_(std::move(program)) {}
    QCoro::Task<AccessExport> exportTables(QString path, std::chrono::milliseconds deadline) override;

    static QString script();
    static QString encodedCommand(); // the script as UTF-16LE bytes in Base64
    static QString defaultProgram(); // empty where there is no Windows system folder

private:
    QString program_;
};

// The exporter of this platform.
std::unique_ptr<AccessExporter> defaultAccessExporter();

QCoro::Task<ImportPreviewBundle> readAccessFile(QString path, QString fileName,
                                                std::unique_ptr<AccessExporter> exporter,
                                                std::chrono::milliseconds deadline = kAccessReadDeadline);

} // namespace nidora::import
