#include "app/Program.h"
#include "app/MainWindow.h"
#include "client/CurlGlobal.h"
#include "window/CommandLine.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QThreadPool>
#include <QTranslator>

#include <cstdio>
#include <exception>
#include <iostream>
#include <utility>

namespace tovra {

int runProgram(int argc, char* argv[], const std::function<void(MainWindow&)>& beforeShow) {
    try {
        // Parsed before Qt sees the command line, so that --help, --version and a wrong option need no display.
        // Qt's own options are not taken; its environment variables (QT_QPA_PLATFORM, ...) are.
        CLI::App options("The TOVRA SHOP API test bench: proves a web shop's payment integration. The options fill "
                         "the settings boxes before the first catalogue load; the secret key box is filled from "
                         "TOVRA_SECRET_KEY when it is set.",
                         "tovra-bench");
        options.footer("Exit status: 0 when the window was closed; 1 when the program could not start, with the\n"
                       "reason on standard error; 2 for a bad option or value.");
        CommandLineSettings commandLine;
        addSharedOptions(options, commandLine);
        if (const auto ended = parseCommandLine(options, argc, argv, std::cout, std::cerr)) {
            return *ended;
        }
        WindowSettings settings;
        applyCommandLine(commandLine, settings);

        // Before anything else can start a thread, and kept until the window and its requester are gone.
        const CurlGlobal curl;
        QApplication application(argc, argv);
        // Qt's raster engine hands every fill taller than about a hundred lines (a scroll bar's groove, the edges
        // of a group box or a frame) to the global thread pool in slices of 64 lines and waits for them; the pool
        // grows to one thread per core on first use. The first paint of this window makes some sixty such waits
        // and, left alone, starts six to ten threads for them on a 15-core machine. One worker does them as fast,
        // and a whole repaint of such widgets at 2560x1400 is no slower with it. Nothing of the program's own uses
        // the pool.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // The message boxes' buttons speak the user's language, as the desktop's own boxes do; without Qt's
        // translations installed they stay English.
        QTranslator qtTexts;
        if (qtTexts.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(&qtTexts);
        }
        MainWindow window(std::move(settings));
        fillBoxes(commandLine, secretKeyFromEnvironment(), window.toolkit());
        window.formCreate();
        if (beforeShow) {
            beforeShow(window);
        }
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovra-bench: %s\n", error.what());
        return 1;
    }
}

} // namespace tovra
