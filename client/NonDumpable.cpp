#include "client/NonDumpable.h"

#include <sys/prctl.h>

namespace tovra {

void makeNonDumpable() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace tovra
