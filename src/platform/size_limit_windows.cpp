#include "size_limit.h"

namespace rudidi {

void report_size_limit() {}

} // namespace rudidi
