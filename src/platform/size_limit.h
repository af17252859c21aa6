// The limit on file sizes (ulimit -f), for every stream the program
// writes. Past it, a POSIX system sends SIGXFSZ, whose default ends the
// process unreported and leaves a cut file behind; ignored, the write
// fails with EFBIG instead, and the program says so. Windows has no such
// limit. A pipe whose reader has gone is left to SIGPIPE: outside a
// conversion it ends the program quietly, as it ends a listing tool.
#ifndef RUDIDI_PLATFORM_SIZE_LIMIT_H
#define RUDIDI_PLATFORM_SIZE_LIMIT_H

namespace rudidi {

// From here on a write past the limit fails with its error number.
void fail_writes_past_size_limit();

} // namespace rudidi

#endif
