#pragma once

#include <functional>

namespace tovra {

class MainWindow;

// The bench's program from its command line to the end of its event loop: the options parsed, Qt and its
// translations set up, the window made, its boxes filled and its catalogue loaded, the window shown and run. Gives
// the program's exit code. beforeShow, when given, sees the window once it is ready and just before it is first
// shown; it is how a caller that starts the program in its own process (the start-up benchmark) watches the very
// same start as the program's main() makes.
int runProgram(int argc, char* argv[], const std::function<void(MainWindow&)>& beforeShow = {});

} // namespace tovra
