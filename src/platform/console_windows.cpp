#include "console.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace rudidi {
namespace {

// The lines are written with WriteConsole, which translates nothing, so
// they carry their own CR LF.
const char *const USAGE_LINES =
    "\r\n"
    "To convert a record file, drag it onto rudidi.exe in Explorer: its WAV\r\n"
    "files appear beside it. Or, in a command prompt, run\r\n"
    "    \"C:\\full\\path\\to\\rudidi.exe\" KRX.DAT\r\n"
    "The manual is rudidi.html, beside rudidi.exe.\r\n";
const char *const CONVERTED_LINE = "Done: the WAV files are beside the record file.";
const char *const FAILED_LINE = "Failed: see the message above and rudidi.html.";
const char *const PROMPT = "\r\nPress any key to close this window.\r\n";

// Room for the longer outcome line and the note on the ignored files with a
// count of ten digits. The lines fit an 80-column window with a count
// below 100.
constexpr int LINE_SIZE = 120;

// The status the process ends with when the wait is cut short. Set before
// the handler that reads it is registered.
DWORD status_after_wait = 0;

bool is_console(DWORD standard_handle) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

HANDLE open_console(const char *name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

void write_text(HANDLE console, const char *text) {
    DWORD written = 0;
    WriteConsoleA(console, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

void write_outcome(HANDLE console, int run, int ignored) {
    if (run == RUN_WITHOUT_INPUT) {
        write_text(console, USAGE_LINES);
        return;
    }
    if (run == RUN_OPTION) {
        return;
    }
    const char *const outcome = run == RUN_CONVERTED ? CONVERTED_LINE : FAILED_LINE;
    char line[LINE_SIZE];
    if (ignored == 0) {
        snprintf(line, sizeof line, "%s\r\n", outcome);
    } else if (ignored == 1) {
        snprintf(line, sizeof line, "%s 1 other file was ignored.\r\n", outcome);
    } else {
        snprintf(line, sizeof line, "%s %d other files were ignored.\r\n", outcome, ignored);
    }
    write_text(console, line);
}

// A key going down, other than a modifier or a lock on its own.
bool is_key_press(const INPUT_RECORD &record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
        return false;
    }
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return false;
    default:
        return true;
    }
}

// Ctrl+Break, or the window closing, during the wait. It runs on a thread
// of the system's while the main thread reads the console, and ends the
// process without the DLLs' detach code, as an interruption does; every
// stream was flushed before the wait.
BOOL WINAPI end_wait(DWORD /*event*/) {
    TerminateProcess(GetCurrentProcess(), status_after_wait);
    return TRUE;
}

// Reads the console's input until a key is pressed. A read, not a wait on
// the handle, which other input (the mouse, focus, a resize) signals too.
void read_key(HANDLE input) {
    INPUT_RECORD record{};
    DWORD read = 0;
    while (ReadConsoleInputA(input, &record, 1, &read) != 0 &&
           (read != 1 || !is_key_press(record))) {
    }
}

} // namespace

bool console_is_own() {
    DWORD processes[2] = {};
    return GetConsoleProcessList(processes, 2) == 1 && is_console(STD_INPUT_HANDLE) &&
           is_console(STD_OUTPUT_HANDLE) && is_console(STD_ERROR_HANDLE);
}

void console_wait_for_key(int run, int ignored, int status) {
    // What the run printed comes first.
    fflush(stdout);
    fflush(stderr);
    HANDLE output = open_console("CONOUT$");
    HANDLE input = open_console("CONIN$");
    if (output != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE) {
        status_after_wait = static_cast<DWORD>(status);
        // Registered last, so called first: before the interruption's own.
        SetConsoleCtrlHandler(end_wait, TRUE);
        // Ctrl+C then arrives as a key like any other, even where the parent
        // set it to be ignored.
        DWORD mode = 0;
        const bool has_mode = GetConsoleMode(input, &mode) != 0;
        if (has_mode) {
            SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
        }
        // Keys pressed during the run do not close the window unread.
        FlushConsoleInputBuffer(input);
        write_outcome(output, run, ignored);
        write_text(output, PROMPT);
        read_key(input);
        if (has_mode) {
            SetConsoleMode(input, mode);
        }
    }
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (output != INVALID_HANDLE_VALUE) {
        CloseHandle(output);
    }
}

} // namespace rudidi
