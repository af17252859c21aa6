// The error number a failed call is reported with. A call that fails may
// set errno or not (a stream that fails without a system call in between),
// so errno is cleared before every call whose number is printed: the
// number is then that call's own, and not one left over from an earlier
// call.
#ifndef RUDIDI_PLATFORM_ERROR_NUMBER_H
#define RUDIDI_PLATFORM_ERROR_NUMBER_H

#include <cerrno>

namespace rudidi {

// errno, or EIO where the failed call set none.
inline int last_error() {
    return errno != 0 ? errno : EIO;
}

} // namespace rudidi

#endif
