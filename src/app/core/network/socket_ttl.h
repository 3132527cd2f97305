#pragma once

#include <QtGlobal>

namespace nidora {

// Sets the IPv4 time-to-live of a socket's unicast and broadcast datagrams (Qt only sets the
// multicast one). False when the system refuses.
bool setIpv4Ttl(qintptr socketDescriptor, int ttl);

} // namespace nidora
