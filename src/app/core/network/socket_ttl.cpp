/*
 * Sets one IP-level option through the platform's own setsockopt and reduces the outcome to a
 * bool; a negative descriptor is refused before the system is asked.
 */
#include "core/network/socket_ttl.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace nidora {

bool setIpv4Ttl(qintptr socketDescriptor, int ttl) {
    if (socketDescriptor < 0) return false;
#ifdef _WIN32
    // Winsock takes this option as a DWORD.
    const DWORD value = DWORD(ttl);
    return ::setsockopt(SOCKET(socketDescriptor), IPPROTO_IP, IP_TTL, reinterpret_cast<const char*>(&value),
                        sizeof value) == 0;
#else
    const int value = ttl;
    return ::setsockopt(int(socketDescriptor), IPPROTO_IP, IP_TTL, &value, sizeof value) == 0;
#endif
}

} // namespace nidora
