#include <cstring>

#include "../platform/command_line.h"
#include "../platform/console.h"
#include "conversion_run.h"

namespace {

// What the run was, as the console's closing line tells it.
int run_kind(int argc, char **argv, int status) {
    if (argc < 2) {
        return rudidi::RUN_WITHOUT_INPUT;
    }
    if (rudidi::asks_for_help(argv[1]) || std::strcmp(argv[1], "--version") == 0) {
        return rudidi::RUN_OPTION;
    }
    return status == rudidi::EXIT_CONVERTED ? rudidi::RUN_CONVERTED : rudidi::RUN_FAILED;
}

} // namespace

int main(int argc, char **argv) {
    const int status = rudidi::run_conversion(argc, argv);
    // A console window of the program's own closes as the process ends,
    // before anyone could read it.
    if (rudidi::console_is_own()) {
        const int ignored = argc > 2 ? argc - 2 : 0;
        rudidi::console_wait_for_key(run_kind(argc, argv, status), ignored, status);
    }
    return status;
}
