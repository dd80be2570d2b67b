#include "app/MainWindow.h"

#include <curl/curl.h>

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Once, before anything else can start a thread; the requester relies on it.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fputs("tovra-bench: the HTTP library could not be initialised\n", stderr);
        return 1;
    }
    int status = 0;
    {
        QApplication application(argc, argv);
        tovra::MainWindow window;
        window.formCreate();
        window.show();
        status = QApplication::exec();
    }
    curl_global_cleanup();
    return status;
}
