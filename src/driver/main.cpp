#include <cstring>

#include "../platform/command_line.h"
#include "../platform/console.h"
#include "conversion_run.h"

namespace {

bool asks_for_list(int argc, char **argv) {
    return argc >= 2 && std::strcmp(argv[1], "--list") == 0;
}

// What the run was, as the console's closing line tells it. A listing that
// worked has said everything in its table, as the help has.
int run_kind(int argc, char **argv, int status) {
    const bool list = asks_for_list(argc, argv);
    if (argc < 2 || (list && argc < 3)) {
        return rudidi::RUN_WITHOUT_INPUT;
    }
    if (rudidi::asks_for_help(argv[1]) || std::strcmp(argv[1], "--version") == 0 ||
        (list && status == rudidi::EXIT_CONVERTED)) {
        return rudidi::RUN_OPTION;
    }
    return status == rudidi::EXIT_CONVERTED ? rudidi::RUN_CONVERTED : rudidi::RUN_FAILED;
}

// The arguments after those the run read: one after the input, or two
// after --list.
int ignored_arguments(int argc, char **argv) {
    const int read = asks_for_list(argc, argv) ? 3 : 2;
    return argc > read ? argc - read : 0;
}

} // namespace

int main(int argc, char **argv) {
    const int status = rudidi::run_conversion(argc, argv);
    // A console window of the program's own closes as the process ends,
    // before anyone could read it.
    if (rudidi::console_is_own()) {
        rudidi::console_wait_for_key(run_kind(argc, argv, status), ignored_arguments(argc, argv),
                                     status);
    }
    return status;
}
