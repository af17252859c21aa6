#include "console.h"

#include <windows.h>

#include <io.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace rudidi {
namespace {

// The lines are written with WriteConsoleW, which translates nothing, so
// they carry their own CR LF.
const wchar_t *const USAGE_BEFORE_PATH =
    L"\r\n"
    L"To convert a record file, drag it onto rudidi.exe in Explorer: its WAV\r\n"
    L"files appear beside it. Or, in a command prompt, run\r\n"
    L"    \"";
const wchar_t *const USAGE_AFTER_PATH = L"\" KRX.DAT\r\n";
const wchar_t *const USAGE_EXAMPLE =
    L"To try it, double-click \"Convert the example.cmd\" beside rudidi.exe.\r\n";
const wchar_t *const USAGE_MANUAL = L"The manual is rudidi.html, beside rudidi.exe.\r\n";
const wchar_t *const PROMPT = L"\r\nPress any key to close this window.\r\n";
const wchar_t *const EXAMPLE_SCRIPT = L"Convert the example.cmd";

// Room for a line with the longest path the system takes, and some words.
constexpr int LINE_SIZE = 32768 + 256;
wchar_t line_buffer[LINE_SIZE];

// The status the process ends with when the wait is cut short. Set before
// the handler that reads it is registered.
DWORD status_after_wait = 0;

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

bool is_console(DWORD standard_handle) {
    return is_console(GetStdHandle(standard_handle));
}

HANDLE open_console(const char *name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

void write_wide(HANDLE console, const wchar_t *text, size_t length) {
    DWORD written = 0;
    WriteConsoleW(console, text, static_cast<DWORD>(length), &written, nullptr);
}

void write_wide(HANDLE console, const wchar_t *text) {
    write_wide(console, text, wcslen(text));
}

// Appends `text`, in the process's code page (UTF-8 under the manifest),
// to the line of `*length` characters. False when it does not fit.
bool append_text(const char *text, int *length) {
    if (*text == '\0') {
        return true;
    }
    const int added =
        MultiByteToWideChar(CP_ACP, 0, text, -1, line_buffer + *length, LINE_SIZE - *length);
    if (added <= 0) {
        return false;
    }
    *length += added - 1; // the terminator
    return true;
}

bool append_wide(const wchar_t *text, int *length) {
    const size_t added = wcslen(text);
    if (added >= static_cast<size_t>(LINE_SIZE - *length)) {
        return false;
    }
    wmemcpy(line_buffer + *length, text, added + 1);
    *length += static_cast<int>(added);
    return true;
}

// The console, where the standard stream is one; otherwise null.
HANDLE console_of(FILE *stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    if (handle == -1) {
        return nullptr;
    }
    const auto console = reinterpret_cast<HANDLE>(handle);
    return is_console(console) ? console : nullptr;
}

// The parent of this process, from a snapshot of every process: its id and
// its image's file name. False when the snapshot does not hold this
// process.
bool find_parent(DWORD *parent, wchar_t (&image)[MAX_PATH]) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    *parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && *parent == 0;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            *parent = entry.th32ParentProcessID;
        }
    }
    bool found = false;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && *parent != 0 && !found;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == *parent) {
            wcsncpy(image, entry.szExeFile, MAX_PATH - 1);
            image[MAX_PATH - 1] = L'\0';
            found = true;
        }
    }
    CloseHandle(snapshot);
    return found;
}

// The file name at the end of a path, whatever its folder.
const wchar_t *file_name_of(const wchar_t *path) {
    const wchar_t *name = path;
    for (const wchar_t *at = path; *at != L'\0'; at++) {
        if (*at == L'\\' || *at == L'/') {
            name = at + 1;
        }
    }
    return name;
}

bool creation_time(HANDLE process, ULARGE_INTEGER *time) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (GetProcessTimes(process, &created, &exited, &kernel, &user) == 0) {
        return false;
    }
    time->LowPart = created.dwLowDateTime;
    time->HighPart = created.dwHighDateTime;
    return true;
}

// The process with the parent's id is the parent only when it was created
// before this one: the parent may have ended and its id gone to another.
bool created_before_this(DWORD parent) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
    if (process == nullptr) {
        return false;
    }
    ULARGE_INTEGER parent_time{};
    ULARGE_INTEGER own_time{};
    const bool known =
        creation_time(process, &parent_time) && creation_time(GetCurrentProcess(), &own_time);
    CloseHandle(process);
    return known && parent_time.QuadPart <= own_time.QuadPart;
}

bool started_by_explorer() {
    DWORD parent = 0;
    wchar_t image[MAX_PATH] = {};
    return find_parent(&parent, image) && _wcsicmp(file_name_of(image), L"explorer.exe") == 0 &&
           created_before_this(parent);
}

// True when the script that converts the example lies beside the program
// at `program`, as it does in the zip.
bool example_beside(const wchar_t *program) {
    static wchar_t example[MAX_PATH + 32];
    const auto folder = static_cast<size_t>(file_name_of(program) - program);
    wmemcpy(example, program, folder);
    wcscpy(example + folder, EXAMPLE_SCRIPT);
    const DWORD attributes = GetFileAttributesW(example);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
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

// Writes the line buffer's first `length` characters to the console of the
// program's own, after whatever the run printed.
void write_to_own_console(int length) {
    fflush(stdout);
    fflush(stderr);
    HANDLE output = open_console("CONOUT$");
    if (output != INVALID_HANDLE_VALUE) {
        write_wide(output, line_buffer, static_cast<size_t>(length));
        CloseHandle(output);
    }
}

} // namespace

bool console_is_own() {
    // A console without a window (CREATE_NO_WINDOW, from any parent) is
    // seen by nobody, so nobody could answer its prompt. Whether the window
    // shows is no matter: a pseudo-terminal's console has a hidden one.
    DWORD processes[2] = {};
    return GetConsoleWindow() != nullptr && GetConsoleProcessList(processes, 2) == 1 &&
           is_console(STD_INPUT_HANDLE) && is_console(STD_OUTPUT_HANDLE) &&
           is_console(STD_ERROR_HANDLE) && started_by_explorer();
}

// Every console gets the line as UTF-16, so that no code page, the
// console's or the process's, stands between the path and the window, and
// none is changed: a console shared with a shell is left as it was.
bool console_print_line(FILE *stream, const char *before, const char *path, const char *after) {
    HANDLE console = console_of(stream);
    int length = 0;
    if (console == nullptr || !append_text(before, &length) || !append_text(path, &length) ||
        !append_text(after, &length) || !append_wide(L"\r\n", &length)) {
        return false;
    }
    // What the run printed before comes first.
    fflush(stdout);
    fflush(stderr);
    write_wide(console, line_buffer, static_cast<size_t>(length));
    return true;
}

void console_write_line(const char *line) {
    int length = 0;
    if (append_text(line, &length) && append_wide(L"\r\n", &length)) {
        write_to_own_console(length);
    }
}

void console_write_usage() {
    static wchar_t program[MAX_PATH];
    const DWORD found = GetModuleFileNameW(nullptr, program, MAX_PATH);
    const bool known = found != 0 && found < MAX_PATH;
    int length = 0;
    append_wide(USAGE_BEFORE_PATH, &length);
    append_wide(known ? program : L"rudidi.exe", &length);
    append_wide(USAGE_AFTER_PATH, &length);
    if (known && example_beside(program)) {
        append_wide(USAGE_EXAMPLE, &length);
    }
    append_wide(USAGE_MANUAL, &length);
    write_to_own_console(length);
}

void console_wait_for_key(int status) {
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
        write_wide(output, PROMPT);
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
