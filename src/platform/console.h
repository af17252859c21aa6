// The console, where a stream is one, and the console window that is the
// program's own. When Explorer starts the program for a file dropped onto
// rudidi.exe, a double-click or "Open with", Windows opens a console for
// this process alone, and the window closes the moment the process ends,
// taking every message with it. This part tells that case apart and then,
// before the process ends, says in the window what became of the run and
// waits for a key.
//
// So, in a console window of its own and only there, the program departs
// from its plain console behaviour: it converts every file it is given,
// not the first alone; it waits for a key; it writes a line after each
// run, where a good run otherwise prints nothing; it writes lines below the
// usage line; and a failure waits before the process ends with its status.
//
// It does none of that anywhere else: in a console shared with another
// process (cmd, PowerShell, a batch file), in a console of its own that
// has no window (CREATE_NO_WINDOW, from any parent) or that another
// program than Explorer made, with any standard stream redirected or a
// pipe, without a console, and on every system but Windows, whose entry
// alone calls the functions below console_print_line. What the run prints,
// where, and its exit status are the same in every case; the lines this
// part writes go to the console alone, never to a standard stream.
#ifndef RUDIDI_PLATFORM_CONSOLE_H
#define RUDIDI_PLATFORM_CONSOLE_H

#include <cstdio>

namespace rudidi {

// Where `stream` is a console, writes `before`, `path`, `after` and a line
// end to it in one write, with the path's characters as they are, and
// returns true. Elsewhere, and on every system but Windows, writes nothing
// and returns false: the caller prints the line to the stream as ever.
bool console_print_line(FILE *stream, const char *before, const char *path, const char *after);

// Windows alone from here on.

// True when Explorer started the program in a console window of its own:
// the console has a window, the parent process's image is explorer.exe and
// was created before this process (process ids are reused), the system
// counts this process alone on its console, and the standard input, output
// and error are all that console.
bool console_is_own();

// Writes a line (its end added) to the console of the program's own.
void console_write_line(const char *line);

// Writes below the usage line how to use the program: where it really is,
// and how to try the example where its script lies beside it.
void console_write_usage();

// Writes a prompt and waits for a key. Ctrl+C or closing the window during
// the wait ends it too, and the process then ends with `status`: the run
// is over, so that is no interruption. Call these three only when
// console_is_own.
void console_wait_for_key(int status);

} // namespace rudidi

#endif
