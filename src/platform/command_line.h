// What the command line means on this system beyond the input path: the
// spellings that ask for help, and the lines of the help that differ from
// one system to another (its shells' loop, where its manual is).
#ifndef RUDIDI_PLATFORM_COMMAND_LINE_H
#define RUDIDI_PLATFORM_COMMAND_LINE_H

namespace rudidi {

// True when `argument` asks for the help: exactly "--help" or "-h", and on
// Windows "/?" too.
bool asks_for_help(const char *argument);

// The spellings of the help option, for the synopsis: "--help | -h".
extern const char *const HELP_OPTIONS;

// The help's closing lines: how to convert many files with this system's
// shell, how to reach a file named like an option, and where the manual is.
extern const char *const HELP_SYSTEM_LINES;

} // namespace rudidi

#endif
