#include "app/MainWindow.h"
#include "client/CurlGlobal.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    try {
        // Before anything else can start a thread, and kept until the window and its requester are gone.
        const tovra::CurlGlobal curl;
        QApplication application(argc, argv);
        // The message boxes' buttons speak the user's language, as the desktop's own boxes do; without Qt's
        // translations installed they stay English.
        QTranslator qtTexts;
        if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(&qtTexts);
        }
        tovra::MainWindow window;
        window.formCreate();
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovra-bench: %s\n", error.what());
        return 1;
    }
}
