#include <cstdlib>

#include "conversion_run.h"

int main(int argc, char **argv) {
    // exit, not return, so that every stream still open is flushed on the
    // way out as on every other path.
    std::exit(run_conversion(argc, argv));
}
