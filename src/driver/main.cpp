#include "../platform/console.h"
#include "conversion_run.h"
#include "exit_status.h"

namespace {

// What the run was, as the console's closing line tells it. A listing that
// worked has said everything in its table, as the help has.
int run_kind(rudidi::Request request, int status) {
    switch (request) {
    case rudidi::REQUEST_USAGE:
        return rudidi::RUN_WITHOUT_INPUT;
    case rudidi::REQUEST_HELP:
    case rudidi::REQUEST_VERSION:
        return rudidi::RUN_OPTION;
    case rudidi::REQUEST_LIST:
        if (status == rudidi::EXIT_SUCCEEDED) {
            return rudidi::RUN_OPTION;
        }
        break;
    case rudidi::REQUEST_CONVERSION:
        break;
    }
    return status == rudidi::EXIT_SUCCEEDED ? rudidi::RUN_CONVERTED : rudidi::RUN_FAILED;
}

// The arguments after those the run read: one after the input, or two
// after --list.
int ignored_arguments(rudidi::Request request, int argc) {
    const int read = request == rudidi::REQUEST_LIST ? 3 : 2;
    return argc > read ? argc - read : 0;
}

} // namespace

int main(int argc, char **argv) {
    const rudidi::Request request = rudidi::request_of(argc, argv);
    const int status = rudidi::run_request(request, argv);
    // A console window of the program's own closes as the process ends,
    // before anyone could read it.
    if (rudidi::console_is_own()) {
        rudidi::console_wait_for_key(run_kind(request, status), ignored_arguments(request, argc),
                                     status);
    }
    return status;
}
