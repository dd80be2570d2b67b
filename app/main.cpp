#include "app/Program.h"
#include "client/NonDumpable.h"

int main(int argc, char* argv[]) {
    // First of all: the window holds the merchant's secret key.
    tovra::makeNonDumpable();
    return tovra::runProgram(argc, argv);
}
