#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace nidora {

// The installation's initial administrator password. It is never a constant of the program:
// it comes from the environment variable NIDORA_INITIAL_ADMIN_PASSWORD, else from the file
// "initial_admin_password" that the installer writes into the application-data folder (used only
// while no one but its owner may read it; deleted once the seed has stored the hash), else from
// the first-start dialog of this run (held in memory only).
class InitialAdminPassword {
public:
    using Source = std::function<std::optional<QString>()>;

    static constexpr const char* envVariable = "NIDORA_INITIAL_ADMIN_PASSWORD";
    static constexpr const char* fileName = "initial_admin_password";

    // Reads the value from the installation; nullopt when none is configured.
    static std::optional<QString> fromInstallation(const QString& dataFolder);
    // Lets the first-start dialog supply the value for this process.
    static void supply(const QString& password);
    // The source the seed and the default-administrator check read: installation, then supplied.
    static Source source(const QString& dataFolder);
    // Deletes the installer file once this process's source has handed its value out and the
    // database that stored the hash has opened. A failed delete is a warning on stderr.
    static void removeUsedInstallerFile(const QString& dataFolder);
};

} // namespace nidora
