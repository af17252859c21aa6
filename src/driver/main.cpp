#include "conversion_run.h"

int main(int argc, char **argv) {
    return rudidi::run_conversion(argc, argv);
}
