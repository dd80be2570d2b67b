#pragma once

#include <cstddef>
#include <string>

namespace tovra::sandbox::detail {

// Reads from the descriptor until its end or until limit bytes have come, whichever is first: a reader that never
// takes more than the limit, whatever a size looked up before said (a file may grow meanwhile). Retries reads that
// a signal interrupted; throws std::system_error for a read that fails.
std::string readUpTo(int fd, std::size_t limit);

} // namespace tovra::sandbox::detail
