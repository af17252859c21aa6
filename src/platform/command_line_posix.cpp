/*
 * Compares whole arguments, so ./-h passes as a file name, and supplies the help text for POSIX
 * shells.
 */
#include "command_line.h"

#include <cstring>

namespace rudidi {

bool asks_for_help(const char *argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

const char *const HELP_OPTIONS = "--help | -h";

// The quotes keep a name with spaces one argument.
const char *const HELP_SYSTEM_LINES = "    for f in *.DAT; do rudidi \"$f\"; done\n"
                                      "A file named -h or --help is reached as ./-h or ./--help.\n"
                                      "\n"
                                      "The manual, with what each error number means: man rudidi\n";

} // namespace rudidi
