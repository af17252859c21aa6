#include "size_limit.h"

#include <csignal>

namespace rudidi {

void report_size_limit() {
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace rudidi
