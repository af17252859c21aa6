// The console window that is the program's own. When Windows opens a
// console for this process alone (a record file dropped onto rudidi.exe, a
// double-click, "Open with") the window closes the moment the process ends,
// and takes every message with it. This part tells that case apart and then,
// before the process ends, says in the window what became of the run and
// waits for a key.
//
// So, in a console window of its own and only there, the program departs
// from its plain console behaviour in four ways: it waits for a key; it
// writes a line after a run, where a good run otherwise prints nothing; it
// writes lines below the usage line; and a failure waits before the process
// ends with its status.
//
// It does nothing anywhere else: in a console shared with another process
// (cmd, PowerShell, a batch file, any program that started this one), with
// any standard stream redirected or a pipe, without a console, and on every
// system but Windows. What the run prints, where, and its exit status are
// the same in every case; the lines this part writes go to the console
// alone, never to a standard stream.
#ifndef RUDIDI_PLATFORM_CONSOLE_H
#define RUDIDI_PLATFORM_CONSOLE_H

namespace rudidi {

// What the run was, for the line written before the wait.
constexpr int RUN_WITHOUT_INPUT = 0; // no argument: the usage line was printed
constexpr int RUN_OPTION = 1;        // the help, the version or a listing was printed
constexpr int RUN_CONVERTED = 2;     // the input was converted
constexpr int RUN_FAILED = 3;        // the run failed, and said why

// True when the console is the program's own and interactive: the system
// counts this process alone on it, and the standard input, output and error
// are all that console.
bool console_is_own();

// Writes to the console what the user needs before its window closes: for
// `run`, how the run ended (and how many of the further arguments,
// `ignored`, were not read) or how to use the program; then a prompt. Then
// waits for a key. Ctrl+C or closing the window during the wait ends it
// too, and the process then ends with `status`: the run is over, so that is
// no interruption. Call it only when console_is_own.
void console_wait_for_key(int run, int ignored, int status);

} // namespace rudidi

#endif
