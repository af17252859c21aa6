// The entry on every system but Windows: a terminal outlives the programs
// run in it, so no window of the program's own closes under the user's
// eyes, and the run is all there is.
#include "../platform/size_limit.h"
#include "request.h"

int main(int argc, char **argv) {
    // A table or a help cut short by the limit is a failure to report.
    rudidi::fail_writes_past_size_limit();
    return rudidi::run_request(rudidi::request_of(argc, argv), argv).status;
}
