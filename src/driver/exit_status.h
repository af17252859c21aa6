// The converter's exit statuses, which every part of the driver returns
// and the manual lists. Every failure except a refused input buffer is
// status 1.
#ifndef RUDIDI_DRIVER_EXIT_STATUS_H
#define RUDIDI_DRIVER_EXIT_STATUS_H

namespace rudidi {

constexpr int EXIT_CONVERTED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_NO_MEMORY = 2;

} // namespace rudidi

#endif
