// Tells whether a program waits for a key at its console: attaches to the
// console of the running process named NAME and puts a focus event, which
// no wait for a key may take for a key, into its input, and once a reader
// has taken it a second one. A program that reads the second has read on
// after the first; one that ended on the first, or never read, leaves the
// second unread when it ends.
//
//   console_reader NAME
//
// Exit status: 0 when both events were read, 1 when the process ended and
// left one unread, 2 when the process or its console could not be reached.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace {

DWORD process_named(const char *name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && found == 0;
         more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, name) == 0) {
            found = entry.th32ProcessID;
        }
    }
    CloseHandle(snapshot);
    return found;
}

// Puts one focus event into the console's input and waits until it has been
// read: 0, or 1 when the process ended first, or 2 when the console failed.
// Polled, since nothing signals that a reader took the event; the process's
// end ends the polling either way.
int put_and_wait(HANDLE input, HANDLE process) {
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    focus.Event.FocusEvent.bSetFocus = TRUE;
    DWORD written = 0;
    if (!WriteConsoleInputA(input, &focus, 1, &written) || written != 1) {
        return 2;
    }
    for (;;) {
        DWORD pending = 1;
        if (!GetNumberOfConsoleInputEvents(input, &pending)) {
            return 2;
        }
        if (pending == 0) {
            return 0;
        }
        if (WaitForSingleObject(process, 10) != WAIT_TIMEOUT) {
            return 1;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: console_reader NAME\n");
        return 2;
    }
    const DWORD pid = process_named(argv[1]);
    HANDLE process = pid != 0 ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
    if (process == nullptr) {
        std::fprintf(stderr, "console_reader: no process %s\n", argv[1]);
        return 2;
    }
    FreeConsole();
    if (!AttachConsole(pid)) {
        std::fprintf(stderr, "console_reader: cannot attach to %s: %lu\n", argv[1], GetLastError());
        return 2;
    }
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return 2;
    }
    for (int sent = 0; sent < 2; sent++) {
        const int outcome = put_and_wait(input, process);
        if (outcome != 0) {
            return outcome;
        }
    }
    return 0;
}
