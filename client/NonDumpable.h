#pragma once

namespace tovra {

// Makes the process non-dumpable: no core dump is written (it would hold the merchant's secret key and any private
// key the process read), and other processes of the same user can no longer read its memory through ptrace or
// /proc. Each program that holds a key calls it first thing in main(). Fails silently where the system has no such
// setting: it is protection, not function.
void makeNonDumpable();

} // namespace tovra
