// The keeper: a small process between a test and the converter it runs, so
// that every process the converter starts ends with the run, however the
// test process ends.
//
// The keeper is the forked child of the test process. It is the subreaper
// of everything below it, so that a process the converter started and left
// behind is handed to it, not to init (where the system refuses that, as
// qemu-user does, it finds what is left in the converter's process group
// alone); it runs in a process group of its
// own, so that a signal to the test's group does not end it before it has
// ended what it keeps; and it asks for SIGTERM when the test process dies,
// even by SIGKILL, and then kills every process below it and exits.
//
// It reports to the test process through a pipe: the converter's id once
// it is started, its end once it has ended, and every process still
// running below it then, which it kills. The converter stays a zombie,
// its id and its process group reserved, until the test process lets it go
// by closing the release pipe: until then the test may signal it by its id
// without ever reaching another process that has come to carry that id.
//
// Everything here is async-signal-safe: it runs in a forked child of the
// test process.
#ifndef RUDIDI_TESTS_PROCESS_KEEPER_H
#define RUDIDI_TESTS_PROCESS_KEEPER_H

#include <functional>
#include <sys/types.h>

namespace fixture {

// One record of the keeper's report, written whole in one write.
struct KeeperReport {
    enum Kind { STARTED = 1, ENDED, LEFT_RUNNING };
    int kind = 0;
    // STARTED: the converter's id. ENDED: how it ended (CLD_EXITED,
    // CLD_KILLED, CLD_DUMPED) and its status or signal. LEFT_RUNNING: how
    // many processes were still running below the keeper when the converter
    // had ended, and the id and command name of one of them.
    int code = 0;
    int value = 0;
    char name[16] = {};
};

// The most processes one keeper names in its report; it kills them all.
constexpr int MOST_REPORTED = 16;

// Makes the calling process, the test's forked child, the keeper of a
// converter that `start` turns into, in a child of its own: `start` never
// returns. Writes the report to `report` and waits on `release` (the read
// end of a pipe the test process holds open) before it lets the
// converter's zombie go. A process still running once the converter has
// ended is given `grace_ms` to end by itself before it counts as left
// behind. Closes `spare_fd` once the converter has its copy. Exits without
// starting anything when the test process, `parent`, is gone already.
[[noreturn]] void keep(pid_t parent, int report, int release, int spare_fd, int grace_ms,
                       const std::function<void()> &start);

// Closes every descriptor from 3 up but the `count` of `keep` (negative
// ones stand for none; at most 8).
void close_all_but(const int *keep, int count);

// A process found running where none should be.
struct LeftProcess {
    pid_t id = 0;
    char name[16] = {};
};

// Kills every live process below the caller but the `count` of `spare`
// (and reaps their zombies), round by round as the orphans of the killed
// come to the caller, their subreaper, and the process group `group` (0
// for none) once the first round has seen what runs; with `search_group`,
// where the caller is no subreaper, also every live member of that group,
// found in /proc. Names the first `most` in `named`, and returns how many
// it found in all. Async-signal-safe.
int end_all_below(const pid_t *spare, int count, pid_t group, bool search_group, LeftProcess *named,
                  int most);

// The live processes among the caller's children, but `spare` (a count of
// `count`): their ids, at most `most`, into `ids`; their number is
// returned. Zombies are reaped on the way. Async-signal-safe.
int live_children(const pid_t *spare, int count, pid_t *ids, int most);

// The command name of process `id`, as the system keeps it (15 bytes at
// most), into `name`; empty when the process is gone.
void command_name(pid_t id, char (&name)[16]);

} // namespace fixture

#endif
