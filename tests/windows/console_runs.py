#!/usr/bin/env python3
"""rudidi.exe under Wine as a Windows user meets it: started by Explorer in a
console of its own, where it says in words how each run ended and waits for
a key, and everywhere else, where it must print and end exactly as without
that wait.

    console_runs.py CASE --wine WINE --converter RUDIDI.EXE --reader READER.EXE
                    --explorer EXPLORER.EXE --no-window LAUNCH.EXE
                    --hidden-explorer EXPLORER.EXE --holder HOLD_FILE.EXE
                    --example KRX.DAT --work FOLDER --cmake CMAKE
                    --outputs-check SCRIPT

The program waits only where its parent is Explorer, so the cases that
stand for a drop run it under a pseudo-terminal through EXPLORER (a
launcher of the tests named explorer.exe, which starts it suspended in its
console, leaves that console and lets it run), read what the terminal
shows and answer at the prompt. Before the answer, READER (a Windows
program of the tests) attaches to the converter's console, puts one event
there that is not a key, and tells whether the converter read it and runs
on: that it really waits. LAUNCH starts it with CREATE_NO_WINDOW, as a
program that runs a tool unseen does, and so does the other EXPLORER, a
parent of that name that hides the console all the same. HOLD_FILE keeps
an input open for itself alone, as another program may. The others run Wine straight from
the terminal (no parent), in cmd, or with plain files, as CI does. Each
case converts in a fresh folder under FOLDER, compares the screen or the
streams, the exit status and, where the example was converted, every byte
of every output (SCRIPT, a CMake script that knows the example's outputs
by the rules). Every run has a deadline (RUDIDI_RUN_DEADLINE seconds, 60
unless set); the folder and every process of the run are gone at the end,
whatever happened.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time

PROMPT = "Press any key to close this window."
KEY = b"x"
CTRL_C = b"\x03"
COLUMNS = 200
DEADLINE = float(os.environ.get("RUDIDI_RUN_DEADLINE", "60"))

# The example: records 1, 3, 4 and 5 in use of 5, by the rules.
DONE = ("Done: 4 WAV files written beside KRX.DAT, KRX.DAT01.wav to KRX.DAT05.wav; "
        "record 2 of 5 is not in use.")
PROGRESS = "Input File KRX.DAT :11264"
# A path of 1017 bytes to KRX.DAT: record 1's output name fits the 1024
# bytes of a name, record 100's does not.
LONGEST_PATH = "./" * 505 + "KRX.DAT"
# Records 1 and 100 of 100 in use, each a mark of one frame (348 ticks).
ONE_HUNDRED = (bytes(1024) + (bytes([1, 0, 0, 0, 0x5C, 1, 0, 0]) + bytes(2040))
               + bytes(2048) * 98 + (bytes([1, 0, 0, 0, 0x5C, 1, 0, 0]) + bytes(2040)))
USAGE_LINES = [
    "RUDIDI  KRX.DAT",
    "",
    "To convert a record file, drag it onto rudidi.exe in Explorer: its WAV",
    "files appear beside it. Or, in a command prompt, run",
    '    "{windows_exe}" KRX.DAT',
    "The manual is rudidi.html, beside rudidi.exe.",
]

# Each case: how Wine is run ("terminal" under a pseudo-terminal, "plain"
# with files and pipes), the command after the Wine loader ("{exe}" is the
# converter), the lines the terminal shows up to and including the prompt
# (or all of them, where no prompt may come), the answer at the prompt,
# the exit status, and the folder afterwards: "example" for the example's
# input and its four outputs, "input" for the input alone.
CASES = {
    # A file dropped onto rudidi.exe: converted, then the window waits.
    "own_console_waits_after_a_conversion": dict(
        how="terminal", command=["{explorer}", "{windows_exe}", "KRX.DAT"],
        screen=[PROGRESS, DONE, "", PROMPT], answer=KEY, status=0, folder="example"),
    # A double-click: the usage line, then how to use it, then the wait;
    # with the example beside the program, how to try it.
    "own_console_without_an_argument_shows_the_example": dict(
        how="terminal", command=["{explorer}", "{windows_exe}"], beside_example=True,
        screen=USAGE_LINES[:-1] + ['To try it, double-click "Convert the example.cmd" beside '
                                   'rudidi.exe.', USAGE_LINES[-1], "", PROMPT],
        answer=KEY, status=1, folder="examples"),
    # A double-click: the usage line, then how to use it, then the wait.
    "own_console_without_an_argument_says_how_to_use_it": dict(
        how="terminal", command=["{explorer}", "{windows_exe}"],
        screen=USAGE_LINES + ["", PROMPT], answer=KEY, status=1, folder="empty"),
    # Several files dropped at once: each converts as its own run would,
    # a failure stops none of the others, and the status is the first
    # failure's.
    "own_console_converts_every_dropped_file": dict(
        how="terminal", command=["{explorer}", "{windows_exe}", "KRX.DAT", "missing.DAT",
                                 "empty.DAT", "KRX.DAT"],
        files={"empty.DAT": b""},
        screen=[PROGRESS, DONE,
                "fopen error 2", "Failed: missing.DAT does not exist (fopen error 2).",
                "Input File empty.DAT :0", "malloc error 87",
                "Failed: the file is empty (malloc error 87).",
                PROGRESS, DONE, "", PROMPT],
        answer=KEY, status=1, folder="example"),
    # A failure waits too; Ctrl+C at the prompt ends the wait, and the
    # status is still the run's own, not an interruption's.
    "own_console_failure_keeps_its_status_on_ctrl_c": dict(
        how="terminal", command=["{explorer}", "{windows_exe}", "missing.DAT"],
        screen=["fopen error 2", "Failed: missing.DAT does not exist (fopen error 2).", "",
                PROMPT],
        answer=CTRL_C, status=1, folder="input"),
    # What the window says for each kind of file a user may drop: a file
    # with no record at all, one whose records are none in use.
    "own_console_header_alone_writes_nothing": dict(
        how="terminal", command=["{explorer}", "{windows_exe}", "header.DAT", "unused.DAT"],
        files={"header.DAT": bytes(1024), "unused.DAT": bytes(5120)},
        screen=["Input File header.DAT :1024",
                "Done, but header.DAT holds no record: no WAV file was written.",
                "Input File unused.DAT :5120",
                "Done, but no record of unused.DAT is in use: no WAV file was written.", "",
                PROMPT],
        answer=KEY, status=0, folder="input"),
    "own_console_folder_is_not_a_file": dict(
        how="terminal", command=["{explorer}", "{windows_exe}", "folder.DAT"],
        files={"folder.DAT": None},
        screen=["fopen error 13",
                "Failed: folder.DAT is a folder, not a file (fopen error 13).", "", PROMPT],
        answer=KEY, status=1, folder="input"),
    # A file that another program holds open for itself alone.
    "own_console_held_input_says_so": dict(
        how="terminal", command=["{explorer}", "{windows_exe}", "KRX.DAT"], held="KRX.DAT",
        screen=["fopen error 13",
                "Failed: KRX.DAT cannot be read: another program holds it open; close that "
                "program, or copy the file (fopen error 13).", "", PROMPT],
        answer=KEY, status=1, folder="input"),
    # A folder where record 3's output belongs, after record 1's was written.
    "own_console_folder_at_an_output_says_what_was_written": dict(
        how="terminal", command=["{explorer}", "{windows_exe}", "KRX.DAT"],
        files={"KRX.DAT": "example", "KRX.DAT03.wav": None},
        screen=[PROGRESS, "fopen error KRX.DAT03.wav 13",
                "Failed: KRX.DAT03.wav could not be written: a folder of that name is in the way "
                "(fopen error 13); KRX.DAT01.wav was written before it.", "", PROMPT],
        answer=KEY, status=1, folder="listed", names=["KRX.DAT", "KRX.DAT01.wav", "KRX.DAT03.wav"]),
    # Names as they are: the console gets them in UTF-16, and the outputs
    # carry them too.
    "own_console_shows_names_as_they_are": dict(
        how="terminal", command=["{explorer}", "{windows_exe}", "Jürgen.DAT", "запись.DAT"],
        files={"Jürgen.DAT": "example", "запись.DAT": "example"},
        screen=["Input File Jürgen.DAT :11264",
                "Done: 4 WAV files written beside Jürgen.DAT, Jürgen.DAT01.wav to "
                "Jürgen.DAT05.wav; record 2 of 5 is not in use.",
                "Input File запись.DAT :11264",
                "Done: 4 WAV files written beside запись.DAT, запись.DAT01.wav to "
                "запись.DAT05.wav; record 2 of 5 is not in use.", "", PROMPT],
        answer=KEY, status=0, folder="names"),
    # Started by another program with CREATE_NO_WINDOW, its streams left
    # alone: a hidden console of its own whose streams are that console.
    # Nobody could answer a prompt there, so the run ends at once with its
    # own status.
    "no_window_launch_does_not_wait": dict(
        how="terminal", command=["{no_window}", "{windows_exe}", "KRX.DAT"],
        screen=[], status=0, folder="example"),
    # A parent named explorer.exe that hides the console all the same: a
    # console of its own that nobody sees, so no wait.
    "hidden_explorer_launch_does_not_wait": dict(
        how="terminal", command=["{hidden_explorer}", "{windows_exe}", "KRX.DAT"],
        screen=[], status=0, folder="example"),
    "no_window_launch_ends_with_the_failure_status": dict(
        how="terminal", command=["{no_window}", "{windows_exe}", "missing.DAT"],
        screen=[], status=1, folder="input"),
    # Wine started straight from the terminal: a console of its own, but no
    # parent, so not Explorer's drop: no wait.
    "own_console_without_a_parent_does_not_wait": dict(
        how="terminal", command=["{exe}", "KRX.DAT"],
        screen=[PROGRESS], status=0, folder="example"),
    # A console shared with cmd: no wait, and the terminal shows the run's
    # own lines alone.
    "shared_console_does_not_wait": dict(
        how="terminal", command=["cmd", "/c", "{windows_exe}", "KRX.DAT"],
        screen=[PROGRESS], status=0, folder="example"),
    # A console shared with cmd gets the path's characters as they are too,
    # with its code page left alone.
    "shared_console_shows_names_as_they_are": dict(
        how="terminal", command=["cmd", "/c", "{windows_exe}", "Jürgen.DAT"],
        files={"Jürgen.DAT": "example"}, screen=["Input File Jürgen.DAT :11264"], status=0,
        folder="names"),
    # The table of --list in a console: the names as they are, whatever the
    # code page.
    "shared_console_lists_names_as_they_are": dict(
        how="terminal", command=["cmd", "/c", "{windows_exe}", "--list", "Jürgen.DAT"],
        files={"Jürgen.DAT": "example"},
        screen=["Input File Jürgen.DAT :11264",
                "record  slots  end     data   seconds  sound   output",
                "     1     11  zero    1884  0.009813  pulses  Jürgen.DAT01.wav",
                "     3      4  range   1144  0.005958  silent  Jürgen.DAT03.wav",
                "     4     16  limit  65024  0.338667  pulses  Jürgen.DAT04.wav",
                "     5      0  zero    1024  0.005333  silent  Jürgen.DAT05.wav",
                "4 of 5 records in use"],
        status=0, folder="listed", names=["Jürgen.DAT"]),
    # --list in a window of its own stops at an output's name that does not
    # fit, and the window says so in words; a terminal wide enough for the
    # path's lines.
    "own_console_list_stops_at_a_name_that_does_not_fit": dict(
        how="terminal", command=["{explorer}", "{windows_exe}", "--list", LONGEST_PATH],
        files={"KRX.DAT": ONE_HUNDRED}, columns=1200,
        screen=[f"Input File {LONGEST_PATH} :{len(ONE_HUNDRED)}",
                "record  slots  end     data   seconds  sound   output",
                f"     1      1  zero    1028  0.005354  pulses  {LONGEST_PATH}01.wav",
                f"fopen error {LONGEST_PATH} 38",
                "Failed: the WAV files' names would be longer than 1023 bytes; move KRX.DAT to a "
                "shorter path (fopen error 38).", "", PROMPT],
        answer=KEY, status=1, folder="listed", names=["KRX.DAT"]),
    # Any standard stream that is not the console: no wait.
    "redirected_input_does_not_wait": dict(
        how="terminal", command=["{exe}", "KRX.DAT"], redirect=(0, "/dev/null"),
        screen=[PROGRESS], status=0, folder="example"),
    "redirected_output_does_not_wait": dict(
        how="terminal", command=["{exe}", "KRX.DAT"], redirect=(1, "stdout"),
        screen=[PROGRESS], status=0, folder="example", redirected=b""),
    "redirected_error_does_not_wait": dict(
        how="terminal", command=["{exe}", "KRX.DAT"], redirect=(2, "stderr"),
        screen=[], status=0, folder="example", redirected=(PROGRESS + " \r\n").encode()),
    # A console of its own that is not interactive (start /wait under
    # Wine): no wait, and the run's status.
    "start_wait_without_an_argument_ends_with_status_1": dict(
        how="plain", command=["start", "/wait", "{windows_exe}"], status=1, folder="empty"),
    "start_wait_converts_the_example": dict(
        how="plain", command=["start", "/wait", "{windows_exe}", "KRX.DAT"], status=0,
        folder="example"),
    # cmd in CI, with no terminal: exactly today's usage line.
    "cmd_prints_exactly_the_usage_line": dict(
        how="plain", command=["cmd", "/c", "{windows_exe}"], status=1, folder="empty",
        stdout=b"RUDIDI  KRX.DAT\r\n", stderr=b""),
}


class Failure(Exception):
    pass


def windows_path(path):
    """The path as a Windows program names it: Wine's drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def screen_lines(raw):
    """The lines a terminal shows for Wine's console output: its cursor moves
    to the right become spaces, its other control sequences go, and a line
    ends at CR LF (Wine writes CR CR LF)."""
    text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or b"1"), raw)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text)
    text = re.sub(rb"\r*\n", b"\n", text).decode("utf-8", "replace")
    # A blank at a line's end is no character anyone sees, and Wine draws
    # it only while the cursor is still on that line.
    return [line.rstrip(" ") for line in text.split("\n")]


def shown_before_prompt(raw):
    """The lines up to and including the prompt, or None before it shows."""
    lines = screen_lines(raw)
    if PROMPT not in lines[:-1]:
        return None
    return lines[: lines.index(PROMPT) + 1]


def redirected_path(folder, target):
    """A device stays as named; a stream's file lies beside the folder, so
    that the folder holds what the converter left alone."""
    return target if target.startswith("/dev/") else f"{folder}.{target}"


def kill_run(group):
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass


def wait_for(handles, until):
    """The handles that are ready, waiting at most until the deadline."""
    left = until - time.monotonic()
    ready = select.select(handles, [], [], left)[0] if left > 0 else []
    if not ready:
        raise Failure(f"did not finish within {DEADLINE:.0f} s")
    return ready


def read_terminal(fd):
    """What the terminal has; b"" once every process has let it go."""
    try:
        return os.read(fd, 4096)
    except OSError:
        return b""


def run_in_terminal(case, command, folder, args):
    """Runs the command as the first process of a new terminal session.
    Returns the exit status and the lines shown up to the prompt or, where
    none may come, all of them.

    Wine's console keeps the terminal for a few seconds after the program
    has gone, so the run is over once the program has ended and the
    terminal shows as many lines as expected (what it showed so far is then
    read too), or once the terminal closes. A wrong line is then seen as
    wrong, and a missing one is waited for until the terminal closes."""
    until = time.monotonic() + DEADLINE
    pid, fd = pty.fork()
    if pid == 0:
        try:
            # Wide enough that no outcome line wraps, or as wide as the case asks.
            fcntl.ioctl(0, termios.TIOCSWINSZ,
                        struct.pack("HHHH", 50, case.get("columns", COLUMNS), 0, 0))
            os.chdir(folder)
            if "redirect" in case:
                stream, target = case["redirect"]
                flags = os.O_RDONLY if stream == 0 else os.O_WRONLY | os.O_CREAT | os.O_TRUNC
                os.dup2(os.open(redirected_path(folder, target), flags, 0o644), stream)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    ended = os.pidfd_open(pid)
    raw = b""
    shown = None
    wait_status = None
    try:
        while wait_status is None or len(screen_lines(raw)) <= len(case["screen"]):
            handles = [fd] if wait_status is not None else [fd, ended]
            ready = wait_for(handles, until)
            if ended in ready:
                wait_status = os.waitpid(pid, 0)[1]
            if fd in ready:
                data = read_terminal(fd)
                if not data:
                    break
                raw += data
                if shown is None and shown_before_prompt(raw) is not None:
                    shown = shown_before_prompt(raw)
                    answer(case, pid, fd, shown, args)
        while select.select([fd], [], [], 0)[0]:
            data = read_terminal(fd)
            if not data:
                break
            raw += data
        if wait_status is None:
            wait_status = os.waitpid(pid, 0)[1]
    except Failure as failure:
        raise Failure(f"{failure}\nthe terminal showed:\n{show(screen_lines(raw))}") from None
    finally:
        os.close(ended)
        end_session(pid)
        os.close(fd)
    if shown is None:
        if "answer" in case:
            raise Failure(f"showed no prompt:\n{show(screen_lines(raw))}")
        shown = screen_lines(raw)[:-1]
    return os.waitstatus_to_exitcode(wait_status), shown


def answer(case, pid, fd, shown, args):
    """Answers the prompt, which must be a wait: only a case that expects a
    prompt may get one, and the converter must be reading its console, and
    still running, before the answer."""
    if "answer" not in case:
        raise Failure(f"waited for a key, where it must not:\n{show(shown)}")
    status, out, err = run_plain([args.wine, os.path.abspath(args.reader), os.path.basename(args.program)],
                                 args.program + ".reader")
    if status != 0:
        why = {1: "it ended on an input event that is not a key, or read none",
               2: "the reader could not reach it or its console"}.get(status, "the reader failed")
        said = (out + err).decode(errors="replace").strip()
        raise Failure(f"does not wait at the prompt: {why} (status {status}{', ' + said if said else ''})"
                      f":\n{show(shown)}")
    os.write(fd, case["answer"])


def end_session(pid):
    """Ends what is left of the run's session (Wine's console and desktop
    linger a few seconds) and reaps the run if it is still there."""
    kill_run(pid)
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass


def run_plain(command, folder):
    """Runs the command with no terminal, its input empty, its output and
    error in files: Wine's console and desktop outlive the program and would
    hold pipes open. Returns the exit status, the output and the error."""
    os.makedirs(folder, exist_ok=True)
    try:
        with open(f"{folder}.stdout", "w+b") as out, open(f"{folder}.stderr", "w+b") as err:
            process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=err, start_new_session=True)
            try:
                process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                raise Failure(f"{os.path.basename(command[1])} did not finish within "
                              f"{DEADLINE:.0f} s") from None
            finally:
                end_session(process.pid)
            out.seek(0)
            err.seek(0)
            return process.returncode, out.read(), err.read()
    finally:
        for name in (f"{folder}.stdout", f"{folder}.stderr"):
            if os.path.exists(name):
                os.remove(name)


def hold(name, folder, args):
    """Starts the tests' holder on the file `name` of the folder, which keeps
    it open for itself alone until its input ends; returns it once it says
    it holds the file."""
    holder = subprocess.Popen([args.wine, args.holder, "--alone", name], cwd=folder,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    ready = select.select([holder.stdout], [], [], DEADLINE)[0]
    if not ready or not holder.stdout.readline().startswith(b"held"):
        let_go(holder)
        raise Failure(f"the holder did not hold {name} within {DEADLINE:.0f} s")
    return holder


def let_go(holder):
    """Ends the holder: its input closes, and what is left of it goes."""
    holder.stdin.close()
    try:
        holder.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        pass
    end_session(holder.pid)
    holder.stdout.close()


def show(lines):
    return "\n".join(f"  | {line}" for line in lines)


def check_folder(case, folder, args):
    kind = case["folder"]
    found = sorted(os.listdir(folder))
    if kind == "example":
        # The other inputs made for the case, which the script does not know.
        for name in case.get("files", {}):
            if name not in found:
                raise Failure(f"{name} is gone")
            os.remove(os.path.join(folder, name))
        checked = subprocess.run([args.cmake, f"-DFOLDER={folder}", f"-DEXAMPLE={args.example}",
                                  "-P", args.outputs_check], capture_output=True, text=True)
        if checked.returncode != 0:
            raise Failure(f"the outputs are not the example's:\n{checked.stderr}")
    elif kind == "names":
        outputs = [f"{name}{number:02d}.wav" for name in case["files"] for number in (1, 3, 4, 5)]
        if found != sorted(list(case["files"]) + outputs):
            raise Failure(f"the folder holds {found}")
    elif kind == "listed":
        # Folders and files by name, with nothing else beside them.
        if found != sorted(case["names"]):
            raise Failure(f"the folder holds {found}, not {sorted(case['names'])}")
    elif kind == "examples":
        # The program, and the reader's folder beside it, aside.
        if ([name for name in found if not name.startswith(os.path.basename(args.program))]
                != ["Convert the example.cmd", "examples"]):
            raise Failure(f"the folder holds {found}")
    else:
        expected = ["KRX.DAT"] if kind == "input" else []
        expected = sorted(expected + list(case.get("files", {})))
        if found != expected:
            raise Failure(f"the folder holds {found}, not {expected}")


def run_case(name, args):
    case = CASES[name]
    folder = os.path.join(os.path.abspath(args.work), name)
    # The converter under a name of this run's own, by which the console
    # reader finds it among every other process of the Wine prefix.
    args.program = f"{folder}.rudidi-{os.getpid()}.exe"
    if case.get("beside_example"):
        args.program = os.path.join(folder, f"rudidi-{os.getpid()}.exe")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    try:
        if case["folder"] in ("example", "input"):
            shutil.copyfile(args.example, os.path.join(folder, "KRX.DAT"))
        if case.get("beside_example"):
            os.makedirs(os.path.join(folder, "examples"))
            shutil.copyfile(args.example, os.path.join(folder, "examples", "KRX.DAT"))
            with open(os.path.join(folder, "Convert the example.cmd"), "wb") as script:
                script.write(b"@echo off\r\n")
        for name, content in case.get("files", {}).items():
            if content is None:
                os.makedirs(os.path.join(folder, name))
            elif content == "example":
                shutil.copyfile(args.example, os.path.join(folder, name))
            else:
                with open(os.path.join(folder, name), "wb") as made:
                    made.write(content)
        shutil.copyfile(args.converter, args.program)
        command = [args.wine] + [word.format(exe=args.program, windows_exe=windows_path(args.program),
                                             explorer=args.explorer, no_window=args.no_window,
                                             hidden_explorer=args.hidden_explorer)
                                 for word in case["command"]]
        holder = hold(case["held"], folder, args) if "held" in case else None
        try:
            if case["how"] == "terminal":
                status, shown = run_in_terminal(case, command, folder, args)
            else:
                status, out, err = run_plain(command, folder)
        finally:
            if holder is not None:
                let_go(holder)
        if case["how"] == "terminal":
            screen = [line.replace("{windows_exe}", windows_path(args.program))
                      for line in case["screen"]]
            if shown != screen:
                raise Failure(f"the terminal showed:\n{show(shown)}\nexpected:\n{show(screen)}")
        else:
            for stream, actual in (("stdout", out), ("stderr", err)):
                if stream in case and actual != case[stream]:
                    raise Failure(f"{stream} was {actual!r}, expected {case[stream]!r}")
        if status != case["status"]:
            raise Failure(f"the exit status was {status}, expected {case['status']}")
        if "redirected" in case:
            with open(redirected_path(folder, case["redirect"][1]), "rb") as stream:
                written = stream.read()
            if written != case["redirected"]:
                raise Failure(f"the redirected stream got {written!r}, "
                              f"expected {case['redirected']!r}")
        check_folder(case, folder, args)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(f"{args.program}.reader", ignore_errors=True)
        if os.path.exists(args.program):
            os.remove(args.program)
        for target in ("stdout", "stderr"):
            if os.path.exists(redirected_path(folder, target)):
                os.remove(redirected_path(folder, target))
        try:  # the last case to end takes the shared folder with it
            os.rmdir(os.path.dirname(folder))
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--wine", required=True)
    parser.add_argument("--converter", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--explorer", required=True)
    parser.add_argument("--no-window", required=True)
    parser.add_argument("--hidden-explorer", required=True)
    parser.add_argument("--holder", required=True)
    parser.add_argument("--example", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--outputs-check", required=True)
    args = parser.parse_args()
    try:
        run_case(args.case, args)
    except Failure as failure:
        print(f"FAIL {args.case}: {failure}")
        return 1
    print(f"ok {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
