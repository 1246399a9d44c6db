// The processors this process may run on.
#pragma once

namespace qv {

// Processors the calling thread may run on (its affinity mask); at least 1.
int usableProcessors();

}  // namespace qv
