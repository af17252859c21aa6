// The error a failed call is reported with: its number, as the message
// prints it, and what it means, named here where the call is made, so that
// the driver that puts it into words knows no system's numbers.
//
// A call that fails may set errno or not (a stream that fails without a
// system call in between), so errno is cleared before every call whose
// number is printed: the number is then that call's own, and not one left
// over from an earlier call.
#ifndef RUDIDI_PLATFORM_ERROR_NUMBER_H
#define RUDIDI_PLATFORM_ERROR_NUMBER_H

#include <cerrno>

namespace rudidi {

// What went wrong with a file, in terms every system shares.
enum FileProblem {
    PROBLEM_OTHER,
    PROBLEM_MISSING,        // no file or folder of that name
    PROBLEM_FOLDER,         // a folder where a file must be
    PROBLEM_NOT_ALLOWED,    // the user may not: a read-only file or folder, no permission
    PROBLEM_HELD,           // another program holds the file open
    PROBLEM_PIPE,           // a pipe or a FIFO, whose size cannot be measured
    PROBLEM_BAD_NAME,       // a name the system does not take
    PROBLEM_TOO_LARGE,      // 2 GiB or more, too large for 32-bit sizes
    PROBLEM_READ_ONLY_DISK, // the file system is read-only
    PROBLEM_DISK_FULL,      // no room, or no file left, on the disk
    PROBLEM_SIZE_LIMIT,     // past the process's limit on file sizes
    PROBLEM_DEVICE,         // an error of the device
};

struct SystemError {
    int number; // errno, or the system's own code, as the message prints it
    FileProblem problem;
};

// errno, or EIO where the failed call set none.
inline int last_error() {
    return errno != 0 ? errno : EIO;
}

// What an errno value means wherever the system gives it.
inline FileProblem problem_of(int number) {
    switch (number) {
    case ENOENT:
        return PROBLEM_MISSING;
    case EISDIR:
        return PROBLEM_FOLDER;
    case EACCES:
    case EPERM:
        return PROBLEM_NOT_ALLOWED;
    case ESPIPE:
        return PROBLEM_PIPE;
    case EOVERFLOW:
        return PROBLEM_TOO_LARGE;
    case EROFS:
        return PROBLEM_READ_ONLY_DISK;
    case ENOSPC:
        return PROBLEM_DISK_FULL;
    case EFBIG:
        return PROBLEM_SIZE_LIMIT;
    case EIO:
        return PROBLEM_DEVICE;
    default:
        return PROBLEM_OTHER;
    }
}

inline SystemError system_error(int number) {
    return {number, problem_of(number)};
}

// The error of the call that just failed, by errno.
inline SystemError last_system_error() {
    return system_error(last_error());
}

} // namespace rudidi

#endif
