#include "console.h"

namespace rudidi {

// A terminal outlives the programs run in it, and a file manager that runs
// a program in a terminal of its own keeps that open as it wishes: nothing
// here closes under the user's eyes.
bool console_is_own() {
    return false;
}

void console_wait_for_key(int /*run*/, int /*ignored*/, int /*status*/) {}

} // namespace rudidi
