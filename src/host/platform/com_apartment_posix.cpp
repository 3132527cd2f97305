#ifndef _WIN32

#include "com_apartment.h"

namespace nidora::host {

// No COM outside Windows.
bool enterComApartment() {
    return true;
}
void leaveComApartment() {}

} // namespace nidora::host

#endif // !_WIN32
