/*
 * Turns off the file-size signal for the whole process.
 */
#include "size_limit.h"

#include <csignal>

namespace rudidi {

void fail_writes_past_size_limit() {
    // The setting outlasts fork and exec, so child programs inherit it.
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace rudidi
