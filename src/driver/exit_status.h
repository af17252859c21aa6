// The converter's exit statuses, which every part of the driver returns
// and the manual lists. Every failure except a refused input buffer is
// status 1.
#ifndef RUDIDI_DRIVER_EXIT_STATUS_H
#define RUDIDI_DRIVER_EXIT_STATUS_H

namespace rudidi {

// The run did what was asked: converted every record in use, listed them,
// or printed the help or the version.
constexpr int EXIT_SUCCEEDED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_NO_MEMORY = 2;

} // namespace rudidi

#endif
