#include "../platform/console.h"
#include "../platform/size_limit.h"
#include "conversion_run.h"
#include "exit_status.h"
#include "run_outcome.h"

namespace {

// Room for the outcome line with the longest names a run takes.
char outcome_line[4096];

void write_outcome(const char *path, int status) {
    rudidi::format_outcome(outcome_line, sizeof outcome_line, path, status,
                           rudidi::last_run_report());
    rudidi::console_write_line(outcome_line);
}

// Explorer passes every file dropped onto the program, in an order of its
// own: each is converted as a run of its own would convert it, with its
// own outcome line, and no failure stops the next. The status is the first
// failure's.
int convert_each(int argc, char **argv) {
    int first_failure = rudidi::EXIT_SUCCEEDED;
    for (int index = 1; index < argc; index++) {
        char *one[] = {argv[0], argv[index], nullptr};
        const int status = rudidi::run_request(rudidi::REQUEST_CONVERSION, one);
        write_outcome(argv[index], status);
        if (first_failure == rudidi::EXIT_SUCCEEDED) {
            first_failure = status;
        }
    }
    return first_failure;
}

// A run in a console window of the program's own, which closes as the
// process ends, before anyone could read it: so the window says what
// happened, in words, and waits.
int run_in_own_console(rudidi::Request request, int argc, char **argv) {
    int status = rudidi::EXIT_SUCCEEDED;
    if (request == rudidi::REQUEST_CONVERSION) {
        status = convert_each(argc, argv);
    } else {
        status = rudidi::run_request(request, argv);
        if (request == rudidi::REQUEST_USAGE) {
            rudidi::console_write_usage();
        } else if (status != rudidi::EXIT_SUCCEEDED) {
            // A listing or an option that worked has said everything.
            write_outcome(request == rudidi::REQUEST_LIST ? argv[2] : argv[1], status);
        }
    }
    rudidi::console_wait_for_key(status);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    // A table or a help cut short by the limit is a failure to report.
    rudidi::report_size_limit();
    const rudidi::Request request = rudidi::request_of(argc, argv);
    if (rudidi::console_is_own()) {
        return run_in_own_console(request, argc, argv);
    }
    return rudidi::run_request(request, argv);
}
