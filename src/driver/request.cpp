#include "request.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../conversion/wav_output.h"
#include "../platform/command_line.h"
#include "../platform/error_number.h"
#include "conversion_run.h"
#include "exit_status.h"
#include "record_listing.h"
#include "version.h"

namespace rudidi {
namespace {

// Each output is built whole in this block and then written in one call, so
// the size patch costs no seek on the file. One output is made at a time,
// so one block serves the whole conversion.
OutputBlock output_block;

// The help: what the program does, where its outputs go, and how to
// convert many files, since only the first argument counts.
void print_help() {
    printf("Usage: rudidi FILE\n"
           "       rudidi --list FILE\n"
           "       rudidi %s | --version\n"
           "\n"
           "Converts every record in use of the record file FILE into a PCM WAV file\n"
           "(48000 Hz, 16-bit, two identical channels) in which its pulse train becomes\n"
           "a square wave.\n"
           "\n"
           "The outputs go beside FILE and are named after it: its path, the record\n"
           "number with at least two digits, and .wav. KRX.DAT gives KRX.DAT01.wav,\n"
           "KRX.DAT03.wav and so on, one for each record in use. An output that\n"
           "exists already, and may be written, is replaced.\n"
           "\n"
           "With --list, nothing is written: for every record in use one line tells\n"
           "its number, the slots its list uses, how the list ends, the data bytes\n"
           "and seconds of its sound, whether it is silent, and its output's name.\n"
           "\n"
           "Only the first argument is read; further ones are ignored. To convert\n"
           "many files, run it once for each:\n"
           "%s",
           HELP_OPTIONS, HELP_SYSTEM_LINES);
}

// Standard output, once everything is printed to it: the text must reach
// it whole. Where it cannot (a full disk, a limit on file sizes), standard
// error is the only stream left to say so. errno is cleared before the
// text is printed, since an unbuffered stream fails at the print and not at
// the flush. Returns the exit status.
int finish_standard_output(RunSummary *summary) {
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        return fail_run(summary, FAILED_STANDARD_OUTPUT, last_system_error());
    }
    return EXIT_SUCCEEDED;
}

// The text that a request prints whole, and the status it ends with when
// the text reached standard output.
int print_text(Request request, RunSummary *summary) {
    errno = 0;
    int status = EXIT_SUCCEEDED;
    if (request == REQUEST_USAGE) {
        printf("RUDIDI  KRX.DAT\n");
        status = EXIT_FAILED;
    } else if (request == REQUEST_HELP) {
        print_help();
    } else {
        printf("rudidi %s\n%s\n", VERSION, COPYRIGHT);
    }
    const int finished = finish_standard_output(summary);
    return finished != EXIT_SUCCEEDED ? finished : status;
}

} // namespace

Request request_of(int argc, char **argv) {
    const bool list = argc >= 2 && strcmp(argv[1], "--list") == 0;
    if (argc < 2 || (list && argc < 3)) {
        return REQUEST_USAGE;
    }
    if (list) {
        return REQUEST_LIST;
    }
    if (asks_for_help(argv[1])) {
        return REQUEST_HELP;
    }
    return strcmp(argv[1], "--version") == 0 ? REQUEST_VERSION : REQUEST_CONVERSION;
}

RunResult run_request(Request request, char **argv) {
    RunResult result{EXIT_SUCCEEDED, fresh_summary(nullptr)};
    RunSummary *summary = &result.summary;
    switch (request) {
    case REQUEST_USAGE:
    case REQUEST_HELP:
    case REQUEST_VERSION:
        summary->input = argv[1];
        result.status = print_text(request, summary);
        break;
    case REQUEST_LIST:
        summary->input = argv[2];
        result.status = list_input(summary);
        if (result.status == EXIT_SUCCEEDED) {
            result.status = finish_standard_output(summary);
        }
        break;
    case REQUEST_CONVERSION:
        summary->input = argv[1];
        result.status = convert_input(summary, &output_block);
        break;
    }
    return result;
}

} // namespace rudidi
