// What a failed open of a file means on Windows, for the input's and the
// outputs' part alike. The C runtime maps a folder, a file another program
// holds and a file the user may not open all to EACCES, and a name the
// system does not take to EINVAL; the system's own code, and the name's
// attributes, tell them apart. The number printed stays the runtime's.
#ifndef RUDIDI_PLATFORM_FILE_ERROR_WINDOWS_H
#define RUDIDI_PLATFORM_FILE_ERROR_WINDOWS_H

#include <windows.h>

#include "error_number.h"

namespace rudidi {

// The error of the fopen of `path` that just failed. Call it straight
// after the failure, while the thread's last error is still the open's.
inline SystemError open_error(const char *path) {
    const int number = last_error();
    const DWORD code = GetLastError();
    if (number == EINVAL) {
        return {number, PROBLEM_BAD_NAME};
    }
    if (number != EACCES) {
        return system_error(number);
    }
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
        return {number, PROBLEM_HELD};
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {number, PROBLEM_FOLDER};
    }
    return {number, PROBLEM_NOT_ALLOWED};
}

// The error of a write or a close that just failed. A code without an
// errno of its own (ERROR_GEN_FAILURE, a device's) reaches the runtime as
// EINVAL.
inline SystemError write_error() {
    const int number = last_error();
    return {number, number == EINVAL ? PROBLEM_DEVICE : problem_of(number)};
}

} // namespace rudidi

#endif
