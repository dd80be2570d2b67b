// The bare start the bench's program is measured against: a QMainWindow with a table and a text view, of the
// window's size, that makes one GET of the catalogue at the address given and reports its first paint on
// descriptor 3.
//
//   tovra_start_baseline URL
#include "bench/StartReport.h"

#include <curl/curl.h>

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// As many columns as the window's scenario list has.
constexpr int listColumns = 9;

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: tovra_start_baseline URL\n", stderr);
        return 2;
    }
    const std::string url = argv[1];
    QApplication application(argc, argv);
    QMainWindow window;
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(new QTableWidget(0, listColumns));
    splitter->addWidget(new QPlainTextEdit);
    window.setCentralWidget(splitter);
    window.resize(778, 723);

    std::string body;
    const std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl.get()) != CURLE_OK || body.empty()) {
        return 1;
    }

    new tovra::bench::FirstPaintReport(window);
    window.show();
    return QApplication::exec();
}
