/*
 * Compares whole arguments, case included, and supplies the help text for cmd, where /? asks for
 * help as well.
 */
#include "command_line.h"

#include <cstring>

namespace rudidi {

bool asks_for_help(const char *argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
           std::strcmp(argument, "/?") == 0;
}

const char *const HELP_OPTIONS = "--help | -h | /?";

// Holds bare % signs, so it must be printed as data, never as a printf format: %f would consume an
// argument.
const char *const HELP_SYSTEM_LINES =
    "    for %f in (*.DAT) do \"C:\\full\\path\\to\\rudidi.exe\" \"%f\"\n"
    "with the full path of rudidi.exe, unless its folder is on PATH; in a\n"
    "batch file, write %%f for %f.\n"
    "The one exception: files dropped together onto rudidi.exe in Explorer are\n"
    "each converted, one after another.\n"
    "A file named -h or --help is reached as .\\-h or .\\--help.\n"
    "\n"
    "The manual, with what each error number means: rudidi.html beside rudidi.exe\n";

} // namespace rudidi
