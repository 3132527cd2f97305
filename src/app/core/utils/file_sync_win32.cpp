#ifdef _WIN32

#include "core/utils/file_sync.h"

#include <io.h>
#include <windows.h>

namespace nidora {

bool syncFileDescriptor(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != 0;
}

// NTFS makes a completed MoveFileEx durable with the file's own flush.
bool syncFolder(const QString&) {
    return true;
}

} // namespace nidora

#endif // _WIN32
