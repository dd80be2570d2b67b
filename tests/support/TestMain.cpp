// The main() of every test program: the HTTP library's process-wide set-up comes first, as in the program.
#include "client/CurlGlobal.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const tovra::CurlGlobal curl;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
