// The entry on Windows, where Explorer may start the program in a console
// window of its own (console.h): there the window says, in words, how each
// run ended, and waits for a key before it closes. Everywhere else the run
// is all there is, as on every other system.
#include "../platform/console.h"
#include "../platform/size_limit.h"
#include "exit_status.h"
#include "request.h"
#include "run_outcome.h"

namespace {

// Room for the outcome line with the longest names a run takes.
char outcome_line[4096];

void write_outcome(const rudidi::RunResult &result) {
    rudidi::format_outcome(outcome_line, sizeof outcome_line, result.status, result.summary);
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
        const rudidi::RunResult result = rudidi::run_request(rudidi::REQUEST_CONVERSION, one);
        write_outcome(result);
        if (first_failure == rudidi::EXIT_SUCCEEDED) {
            first_failure = result.status;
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
        const rudidi::RunResult result = rudidi::run_request(request, argv);
        status = result.status;
        if (request == rudidi::REQUEST_USAGE && result.summary.failure == rudidi::FAILED_NOTHING) {
            rudidi::console_write_usage();
        } else if (status != rudidi::EXIT_SUCCEEDED) {
            // A listing or an option that worked has said everything.
            write_outcome(result);
        }
    }
    rudidi::console_wait_for_key(status);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    rudidi::fail_writes_past_size_limit();
    const rudidi::Request request = rudidi::request_of(argc, argv);
    if (rudidi::console_is_own()) {
        return run_in_own_console(request, argc, argv);
    }
    return rudidi::run_request(request, argv).status;
}
