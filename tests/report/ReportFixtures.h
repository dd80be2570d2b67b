#pragma once

#include "report/RunReport.h"

#include <string>

namespace tovra::test {

// An answer's text that markup would take for its own: a script, an element, an attribute breaking out of its
// quotes, an entity, and characters no page may hold (a control, U+FFFF, a byte that is no UTF-8).
inline const std::string hostileText =
    "<script>document.title='owned'</script><b onclick=\"x()\">bold</b>\"' &amp; \x01\xEF\xBF\xBF\xFF end";

// What a browser reads back of hostileText: every character kept, those no page may hold as U+FFFD.
inline const std::string hostileTextRead =
    "<script>document.title='owned'</script><b onclick=\"x()\">bold</b>\"' &amp; \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
    " end";

// A run with every kind of row: ten scenarios in four chains and two single ones, passed, failed, errored, left
// unrun behind a failed link and unrun on their own, a cycle, and outside texts that markup would misread.
//   1 -> 2          passed, failed
//   3               passed
//   4               error
//   5 -> 6 -> 7     failed, not reached, not reached
//   8 -> 9 -> 8     a cycle, both passed
//   10              not run
report::RunReport sampleReport();

} // namespace tovra::test
