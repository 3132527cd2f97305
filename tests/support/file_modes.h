#pragma once

// File modes as an ordinary account meets them, also when the tests run as root.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nidora::test {

inline mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// While it lives, root on this thread (and on threads started meanwhile, such as a database
// worker) no longer overrides file modes, so a 0444 file is read-only to it as to anyone.
// Threads started earlier keep their rights. Does nothing for an ordinary account.
class ModesApplyToRoot {
public:
    ModesApplyToRoot() {
        if (::geteuid() != 0) return;
        if (!read()) return;
        saved_[0] = data_[0];
        saved_[1] = data_[1];
        const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        data_[0].effective &= ~bits;
        active_ = write(data_);
    }
    ~ModesApplyToRoot() {
        if (active_) write(saved_);
    }
    ModesApplyToRoot(const ModesApplyToRoot&) = delete;
    ModesApplyToRoot& operator=(const ModesApplyToRoot&) = delete;

private:
    bool read() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data_) == 0;
    }
    static bool write(__user_cap_data_struct* data) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }
    __user_cap_data_struct data_[2]{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

} // namespace nidora::test
