#include "console.h"

namespace rudidi {

// A terminal shows the path's bytes as they are already. The console
// window of the program's own, and all that goes with it, is Windows'
// alone: no other system's entry asks for it.
bool console_print_line(FILE * /*stream*/, const char * /*before*/, const char * /*path*/,
                        const char * /*after*/) {
    return false;
}

} // namespace rudidi
