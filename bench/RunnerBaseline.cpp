// The bare run of a catalogue as a program of its own, the baseline of the runner's process row: libcurl,
// pugixml, nlohmann and OpenSSL, nothing of the project's. The secret key comes from TOVRA_SECRET_KEY, as the
// runner's does.
//
//   tovra_runner_baseline CATALOGUE_URL PUBLIC_KEY PREPARE_URL COMPLETE_URL SERVICE_ID ORDER_BASE LOG_DIR JUNIT
#include "bench/BareRun.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 9) {
        std::fputs("usage: tovra_runner_baseline CATALOGUE_URL PUBLIC_KEY PREPARE_URL COMPLETE_URL SERVICE_ID "
                   "ORDER_BASE LOG_DIR JUNIT\n",
                   stderr);
        return 2;
    }
    const char* secret = std::getenv("TOVRA_SECRET_KEY");
    tovra::bench::BareRunSettings settings{argv[1], argv[2], argv[3], argv[4], argv[5], secret ? secret : "",
                                           argv[6], argv[7], argv[8]};
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int failed = tovra::bench::bareRun(settings);
    curl_global_cleanup();
    std::printf("%d failed\n", failed);
    return failed == 0 ? 0 : 1;
}
