// The bench's program as the start-up benchmark starts it: the very start its main() makes (same options, same
// window, same catalogue load before the first show), which reports its first paint on descriptor 3 and ends.
#include "app/MainWindow.h"
#include "app/Program.h"
#include "bench/StartReport.h"

int main(int argc, char* argv[]) {
    return tovra::runProgram(argc, argv, [](tovra::MainWindow& window) { new tovra::bench::FirstPaintReport(window); });
}
