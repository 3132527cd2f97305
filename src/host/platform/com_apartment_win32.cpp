/*
 * Pairs COM entry and exit on one thread; S_FALSE also counts as entered.
 */
#ifdef _WIN32

#include "com_apartment.h"

#include <objbase.h>

namespace nidora::host {

bool enterComApartment() {
    return SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void leaveComApartment() {
    ::CoUninitialize();
}

} // namespace nidora::host

#endif // _WIN32
