#include "app/Program.h"

int main(int argc, char* argv[]) {
    return tovra::runProgram(argc, argv);
}
