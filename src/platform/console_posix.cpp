#include "console.h"

namespace rudidi {

// A terminal outlives the programs run in it, and a file manager that runs
// a program in a terminal of its own keeps that open as it wishes: nothing
// here closes under the user's eyes. A terminal shows the path's bytes as
// they are already.
bool console_is_own() {
    return false;
}

bool console_print_line(FILE * /*stream*/, const char * /*before*/, const char * /*path*/,
                        const char * /*after*/) {
    return false;
}

void console_write_line(const char * /*line*/) {}

void console_write_usage() {}

void console_wait_for_key(int /*status*/) {}

} // namespace rudidi
