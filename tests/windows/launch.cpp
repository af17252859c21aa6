// Starts a program as another program would, waits for it, and ends with
// its exit status: the console runs' parents of rudidi.exe.
//
//   launch PROGRAM ARGUMENTS...
//
// The rest of this program's command line, as it stands, is the child's.
// Built three times. As no_window_launch.exe it starts the child with
// CREATE_NO_WINDOW and its streams left alone, the usual way to run a
// console tool unseen: the child gets a console of its own with no window.
// As explorer.exe it stands for Explorer: the child is created suspended in
// this program's console, which this program then leaves, so that when the
// child runs the system counts it alone on that console. Leaving after the
// child runs would be a race with the child counting the processes there.
// As explorer.exe in a folder of its own, built with LAUNCH_WITHOUT_WINDOW,
// it is a parent of that name that starts the child with CREATE_NO_WINDOW:
// the child is then alone on a console that nobody sees.
//
// Exit status: the child's, or 255 when it could not be started.
#include <windows.h>

#include <cwchar>

namespace {

// The command line after this program's own name, which may be quoted.
wchar_t *child_command_line() {
    wchar_t *line = GetCommandLineW();
    if (*line == L'"') {
        line = wcschr(line + 1, L'"');
        if (line == nullptr) {
            return nullptr;
        }
        line++;
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t') {
            line++;
        }
    }
    while (*line == L' ' || *line == L'\t') {
        line++;
    }
    return *line != L'\0' ? line : nullptr;
}

} // namespace

int main() {
    wchar_t *command = child_command_line();
    if (command == nullptr) {
        return 255;
    }
#if defined(LAUNCH_AS_EXPLORER) && !defined(LAUNCH_WITHOUT_WINDOW)
    const DWORD flags = CREATE_SUSPENDED;
#else
    const DWORD flags = CREATE_NO_WINDOW;
#endif
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &startup, &child)) {
        return 255;
    }
#if defined(LAUNCH_AS_EXPLORER) && !defined(LAUNCH_WITHOUT_WINDOW)
    FreeConsole();
    ResumeThread(child.hThread);
#endif
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 255;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    return static_cast<int>(status);
}
