#include "size_limit.h"

namespace rudidi {

void fail_writes_past_size_limit() {}

} // namespace rudidi
