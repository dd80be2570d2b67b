#include "app/MainWindow.h"
#include "client/CurlGlobal.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    try {
        // Before anything else can start a thread, and kept until the window and its requester are gone.
        const tovra::CurlGlobal curl;
        QApplication application(argc, argv);
        tovra::MainWindow window;
        window.formCreate();
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovra-bench: %s\n", error.what());
        return 1;
    }
}
