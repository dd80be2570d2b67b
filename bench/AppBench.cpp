// The Qt program's hot paths, each beside the same work done with the bare library in the same run:
//   LogLines     100,000 activity-log lines through the window's toolkit, against the log's own technique written
//                bare: a QPlainTextEdit of the log's size and font in a window of its own, the lines that arrive
//                within 15 ms (at most 500, or 256 KiB) appended as one and scrolled to once, then a repaint;
//   LongAnswer   one long merchant answer as one log line and a hundred lines after it, each followed by a wait's
//                repaint, against the same text in a QPlainTextEdit of the log's size and font;
//   ChooserFill  10,000 scenario names into the chooser, against a QComboBox of the same settings over a
//                QStringListModel given the same names;
//   ListFill     10,000 scenarios into the list as the window fills it (the list cleared, its nine columns, the
//                rows) up to the list's first paint after it, against a QTableView of the list's size, font and row
//                height over a plain QAbstractTableModel given the same rows, columns and widths, to its first
//                paint; ListFillNoPaint is the same without the paint;
//   Start        the bench's program started as a process, to its window's first paint: Qt set up, the window made,
//                its catalogue loaded from a local payment system (tovra_start_project, which runs the program's own
//                start), against a bare process whose QMainWindow with a table and a text view makes one GET of the
//                same catalogue and paints (tovra_start_baseline); timed from the spawn to the child's report;
//   WindowStart  the same window in this process (Qt already set up, with its default thread pool), against the same
//                bare window in this process: the window's own part of the start, without Qt's. No goal of its own.
// "stall_ms" is the longest time the event loop did not run. Run with QT_QPA_PLATFORM=offscreen where there is no
// display. Nothing here is a test: `./bench.sh bench` prints the medians side by side.
#include "app/LogView.h"
#include "app/MainWindow.h"
#include "bench/StartReport.h"
#include "client/CurlGlobal.h"
#include "sandbox/PaymentSystem.h"
#include "sandbox/SandboxCatalogue.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStringListModel>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using tovra::ListRow;
using tovra::MainWindow;

// The longest gap between two runs of the event loop while it is being watched.
class StallWatch {
public:
    StallWatch() {
        fTick.setInterval(0);
        QObject::connect(&fTick, &QTimer::timeout, [this] {
            fLongest = std::max(fLongest, fSince.nsecsElapsed());
            fSince.start();
        });
        fSince.start();
        fTick.start();
    }
    // The longest gap so far, the one still open included.
    double longestMs() const { return static_cast<double>(std::max(fLongest, fSince.nsecsElapsed())) / 1e6; }

private:
    QTimer fTick;
    QElapsedTimer fSince;
    qint64 fLongest = 0;
};

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

std::string logLine(int i) {
    return "2026.12.20 12:00:00|merchant_trans_id=77A line " + std::to_string(i);
}

// A window without a catalogue: only its toolkit and its widgets are used.
std::unique_ptr<MainWindow> shownWindow() {
    auto window = std::make_unique<MainWindow>();
    window->show();
    settle();
    return window;
}

// Waits until the widget has been painted once.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget& widget) : fWidget(widget) { widget.installEventFilter(this); }
    ~FirstPaint() override { fWidget.removeEventFilter(this); }
    FirstPaint(const FirstPaint&) = delete;
    FirstPaint& operator=(const FirstPaint&) = delete;

    void wait() {
        while (!fPainted) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        fPainted = fPainted || event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& fWidget;
    bool fPainted = false;
};

// The size and font of the window's log and list as the window shows them, so that each baseline draws the same
// area in the same font.
struct WindowGeometry {
    QSize logSize;
    QFont logFont;
    QSize listSize;
    QFont listFont;
    int listRowHeight = 0;
};

const WindowGeometry& windowGeometry() {
    static const WindowGeometry geometry = [] {
        const auto window = shownWindow();
        const auto* log = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        const auto* list = window->findChild<QTableView*>(QStringLiteral("ListScenario"));
        return WindowGeometry{log->size(), log->font(), list->size(), list->font(),
                              list->verticalHeader()->defaultSectionSize()};
    }();
    return geometry;
}

// A bare window holding only a text view of the log's size and font.
struct BareLog {
    QMainWindow window;
    QPlainTextEdit* log = new QPlainTextEdit;
    BareLog() {
        log->setUndoRedoEnabled(false);
        log->setFont(windowGeometry().logFont);
        log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        window.setCentralWidget(log);
        window.resize(windowGeometry().logSize);
        window.show();
        settle();
    }
    void append(const QString& text) {
        log->appendPlainText(text);
        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    }
};

constexpr int logLines = 100'000;

void LogLinesProject(benchmark::State& state) {
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = shownWindow();
        state.ResumeTiming();
        const StallWatch watch;
        for (int i = 0; i < logLines; ++i) {
            window->toolkit().appendLog(logLine(i));
        }
        settle(); // the final paint
        stall = std::max(stall, watch.longestMs());
        state.PauseTiming();
        benchmark::DoNotOptimize(window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->blockCount());
        window.reset();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(LogLinesProject)->Name("LogLines/project")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The log's technique by hand: the lines gathered as they come, appended as one at most every 15 ms (or sooner at
// 500 lines or 256 KiB), scrolled to the newest once per append, and the event loop run every 15 ms to paint.
void LogLinesBaseline(benchmark::State& state) {
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bare = std::make_unique<BareLog>();
        state.ResumeTiming();
        const StallWatch watch;
        QString batch;
        int gathered = 0;
        QElapsedTimer sincePaint;
        const auto append = [&] {
            if (gathered > 0) {
                bare->append(batch);
                batch.resize(0);
                gathered = 0;
            }
        };
        for (int i = 0; i < logLines; ++i) {
            if (gathered > 0) {
                batch += QLatin1Char('\n');
            }
            batch += QString::fromStdString(logLine(i));
            if (++gathered >= 500 || batch.size() >= 256 * 1024) {
                append();
            }
            if (!sincePaint.isValid() || sincePaint.elapsed() >= 15) {
                append();
                QCoreApplication::processEvents();
                sincePaint.start();
            }
        }
        append();
        settle();
        stall = std::max(stall, watch.longestMs());
        state.PauseTiming();
        benchmark::DoNotOptimize(bare->log->blockCount());
        bare.reset();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(LogLinesBaseline)->Name("LogLines/baseline")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A merchant's answer of the given size as the request log would hold it: one JSON object with a long note.
std::string longAnswer(std::size_t size) {
    std::string answer = R"({"error":-1,"error_note":")";
    answer.append(size > answer.size() + 2 ? size - answer.size() - 2 : 0, 'x');
    return answer + "\"}";
}

constexpr int linesAfterTheAnswer = 100;

void LongAnswerProject(benchmark::State& state) {
    const std::string line = "2026.12.20 12:00:00|" + longAnswer(static_cast<std::size_t>(state.range(0)));
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = shownWindow();
        state.ResumeTiming();
        const StallWatch watch;
        window->toolkit().appendLog(line);
        for (int i = 0; i < linesAfterTheAnswer; ++i) {
            window->toolkit().appendLog(logLine(i));
            window->toolkit().keepAlive(); // as the run's next exchange waits
        }
        settle();
        stall = std::max(stall, watch.longestMs());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(LongAnswerProject)
    ->Name("LongAnswer/project")
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void LongAnswerBaseline(benchmark::State& state) {
    const std::string line = "2026.12.20 12:00:00|" + longAnswer(static_cast<std::size_t>(state.range(0)));
    // What the view shows of the answer, made ahead: the bare view only lays it out.
    const QString shown = tovra::LogView::shownText(line);
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bare = std::make_unique<BareLog>();
        state.ResumeTiming();
        const StallWatch watch;
        bare->append(shown);
        for (int i = 0; i < linesAfterTheAnswer; ++i) {
            bare->append(QString::fromStdString(logLine(i)));
            QCoreApplication::processEvents();
        }
        settle();
        stall = std::max(stall, watch.longestMs());
        state.PauseTiming();
        bare.reset();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(LongAnswerBaseline)
    ->Name("LongAnswer/baseline")
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::vector<std::string> scenarioNames(std::size_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 1; i <= count; ++i) {
        names.push_back("Оплата заказа " + std::to_string(i) + ": Prepare с ошибкой -" + std::to_string(i));
    }
    return names;
}

constexpr std::size_t catalogueSize = 10'000;

void ChooserFillProject(benchmark::State& state) {
    const std::vector<std::string> names = scenarioNames(catalogueSize);
    auto window = shownWindow();
    auto* chooser = window->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    for (auto _ : state) {
        window->toolkit().setChooserEntries(names);
        state.PauseTiming();
        benchmark::DoNotOptimize(chooser->count());
        window->toolkit().setChooserEntries({});
        state.ResumeTiming();
    }
}
BENCHMARK(ChooserFillProject)->Name("ChooserFill/project")->Unit(benchmark::kMillisecond)->UseRealTime();

// A drop-down set up as the window's (editable, typed text never an entry) over a string list model, given the
// same names in UTF-8 as one list.
void ChooserFillBaseline(benchmark::State& state) {
    const std::vector<std::string> names = scenarioNames(catalogueSize);
    QComboBox chooser;
    QStringListModel model;
    chooser.setModel(&model);
    chooser.setEditable(true);
    chooser.setInsertPolicy(QComboBox::NoInsert);
    chooser.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    chooser.setMinimumContentsLength(10);
    chooser.show();
    settle();
    for (auto _ : state) {
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(names.size()));
        for (const std::string& name : names) {
            texts.append(QString::fromStdString(name));
        }
        model.setStringList(texts);
        state.PauseTiming();
        benchmark::DoNotOptimize(chooser.count());
        model.setStringList({});
        state.ResumeTiming();
    }
}
BENCHMARK(ChooserFillBaseline)->Name("ChooserFill/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<ListRow> scenarioRows(std::size_t count) {
    std::vector<ListRow> rows;
    rows.reserve(count);
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({n,
                        {"Не пройден", "Проверка ответа на Prepare с ошибкой -" + n, "Prepare", "0", "-" + n,
                         "Авто переход на: " + n, "31455678" + n, "15000.50"}});
    }
    return rows;
}

// The list's nine columns as the window gives them.
std::vector<tovra::ListColumn> scenarioColumns() {
    return {{"ID", 26},
            {"Статус теста", 106},
            {"Описание сценария", 121},
            {"Действие (Action)", 121},
            {"Отправляемый код ошибки", 199},
            {"Ожидаемый код ошибки", 160},
            {"Перейти на сценарий", 147},
            {"ID платежа в системе TOVRA", 138},
            {"Сумма", 65}};
}

// The window's fill of the list: cleared, its columns, its rows, as a load does it.
void fillList(tovra::QtToolkit& toolkit, const std::vector<tovra::ListColumn>& columns,
              const std::vector<ListRow>& rows) {
    toolkit.clearList();
    toolkit.addColumns(columns);
    toolkit.addRows(rows);
}

void ListFillProject(benchmark::State& state) {
    const std::vector<ListRow> rows = scenarioRows(catalogueSize);
    const std::vector<tovra::ListColumn> columns = scenarioColumns();
    auto window = shownWindow();
    auto* list = window->findChild<QTableView*>(QStringLiteral("ListScenario"));
    for (auto _ : state) {
        FirstPaint painted(*list->viewport());
        fillList(window->toolkit(), columns, rows);
        painted.wait();
    }
}
BENCHMARK(ListFillProject)->Name("ListFill/project")->Unit(benchmark::kMillisecond)->UseRealTime();

void ListFillNoPaintProject(benchmark::State& state) {
    const std::vector<ListRow> rows = scenarioRows(catalogueSize);
    const std::vector<tovra::ListColumn> columns = scenarioColumns();
    auto window = shownWindow();
    for (auto _ : state) {
        fillList(window->toolkit(), columns, rows);
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(ListFillNoPaintProject)->Name("ListFillNoPaint/project")->Unit(benchmark::kMillisecond)->UseRealTime();

// The plainest table model over the same rows: their texts kept as given, each shown cell converted when the view
// asks for it.
class BareRows final : public QAbstractTableModel {
public:
    void fill(const std::vector<tovra::ListColumn>& columns, const std::vector<ListRow>& rows) {
        beginResetModel();
        fTitles.clear();
        for (const tovra::ListColumn& column : columns) {
            fTitles.push_back(QString::fromStdString(column.title));
        }
        // The rows of the list before go, as the project's list lets them go.
        fRows = std::vector<ListRow>(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(fRows.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(fTitles.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) {
            return {};
        }
        const ListRow& row = fRows[static_cast<std::size_t>(index.row())];
        if (index.column() == 0) {
            return QString::fromStdString(row.caption);
        }
        const auto sub = static_cast<std::size_t>(index.column() - 1);
        return sub < row.subItems.size() ? QString::fromStdString(row.subItems[sub]) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            return fTitles[static_cast<std::size_t>(section)];
        }
        return {};
    }

private:
    std::vector<QString> fTitles;
    std::vector<ListRow> fRows;
};

// A bare table view of the list's size, font and row height, with its grid and whole-row selection.
struct BareList {
    BareRows model;
    QTableView view;
    BareList() {
        view.setModel(&model);
        view.setFont(windowGeometry().listFont);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.setWordWrap(false);
        view.verticalHeader()->setVisible(false);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(windowGeometry().listRowHeight);
        view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        view.horizontalHeader()->setHighlightSections(false);
        view.horizontalHeader()->setMinimumSectionSize(0);
        view.resize(windowGeometry().listSize);
        view.show();
        settle();
    }
    void fill(const std::vector<tovra::ListColumn>& columns, const std::vector<ListRow>& rows) {
        model.fill(columns, rows);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            view.setColumnWidth(static_cast<int>(i), columns[i].width);
        }
    }
};

void ListFillBaseline(benchmark::State& state) {
    const std::vector<ListRow> rows = scenarioRows(catalogueSize);
    const std::vector<tovra::ListColumn> columns = scenarioColumns();
    BareList list;
    for (auto _ : state) {
        FirstPaint painted(*list.view.viewport());
        list.fill(columns, rows);
        painted.wait();
    }
}
BENCHMARK(ListFillBaseline)->Name("ListFill/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

void ListFillNoPaintBaseline(benchmark::State& state) {
    const std::vector<ListRow> rows = scenarioRows(catalogueSize);
    const std::vector<tovra::ListColumn> columns = scenarioColumns();
    BareList list;
    for (auto _ : state) {
        list.fill(columns, rows);
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(ListFillNoPaintBaseline)->Name("ListFillNoPaint/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

// A local payment system serving the sandbox's catalogue, signed with a key made for the run.
struct LocalCatalogue {
    tovra::test::TempDir dir;
    tovra::test::KeyFiles keys = tovra::test::writeKeyFiles(dir);
    tovra::sandbox::PaymentSystem server{[this] {
        tovra::sandbox::PaymentSystemSettings settings;
        settings.privateKeyFile = keys.privateKey;
        settings.catalogue = tovra::sandbox::sandboxCatalogue();
        return settings;
    }()};
    LocalCatalogue() { server.start(); }
};

LocalCatalogue& localCatalogue() {
    static LocalCatalogue catalogue;
    return catalogue;
}

void WindowStartProject(benchmark::State& state) {
    LocalCatalogue& catalogue = localCatalogue();
    tovra::WindowSettings settings;
    settings.publicKeyPath = catalogue.keys.publicKey;
    settings.requester.catalogueUrl = catalogue.server.catalogueUrl();
    settings.requester.logDirectory = catalogue.dir.path();
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>(settings);
        window->formCreate();
        {
            FirstPaint painted(*window->centralWidget());
            window->show();
            painted.wait();
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(window->findChild<QTableView*>(QStringLiteral("ListScenario"))->model()->rowCount());
        window.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(WindowStartProject)->Name("WindowStart/project")->Unit(benchmark::kMillisecond)->UseRealTime();

size_t keepBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

void WindowStartBaseline(benchmark::State& state) {
    const std::string url = localCatalogue().server.catalogueUrl();
    for (auto _ : state) {
        auto window = std::make_unique<QMainWindow>();
        auto* splitter = new QSplitter(Qt::Vertical);
        auto* table = new QTableWidget(0, static_cast<int>(scenarioColumns().size()));
        splitter->addWidget(table);
        splitter->addWidget(new QPlainTextEdit);
        window->setCentralWidget(splitter);
        window->resize(778, 723);
        std::string body;
        const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl.get());
        {
            FirstPaint painted(*window->centralWidget());
            window->show();
            painted.wait();
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(body.size());
        window.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(WindowStartBaseline)->Name("WindowStart/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

// A descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fFd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fFd; }
    void reset() {
        if (fFd >= 0) {
            close(fFd);
            fFd = -1;
        }
    }

private:
    int fFd;
};

// Far longer than any start takes, even on a busy machine.
constexpr int firstPaintTimeoutMs = 30000;

// A program built beside this benchmark.
std::filesystem::path besideThisBenchmark(const char* name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

// Starts program with arguments in a process of its own, its descriptor 3 the writing end of a pipe and its standard
// error into the file errors, and waits for the byte it writes there at its first paint: that wait is the
// iteration's time. The child's end is waited for with the timing paused. Gives an error text when the child ended
// without its byte or could not be started.
std::string timeToFirstPaint(benchmark::State& state, const std::filesystem::path& program,
                             const std::vector<std::string>& arguments, const std::filesystem::path& errors) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return "pipe2 failed";
    }
    // Above the standard descriptors and above 3, so that the child's dup2 onto 3 always makes a new descriptor
    // without close-on-exec.
    const Descriptor readEnd(fcntl(ends[0], F_DUPFD_CLOEXEC, 10));
    Descriptor writeEnd(fcntl(ends[1], F_DUPFD_CLOEXEC, 10));
    close(ends[0]);
    close(ends[1]);
    if (readEnd.get() < 0 || writeEnd.get() < 0) {
        return "fcntl failed";
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), tovra::bench::firstPaintFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Qt's notes at each start (no runtime folder, the offscreen platform's limits) would bury the table; what the
    // child said is kept for the error when it fails.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> texts = {program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, texts.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return "cannot start " + program.string();
    }
    // Only the child may hold the writing end, so that its end without a byte ends the read too.
    writeEnd.reset();
    char painted = 0;
    ssize_t got = 0;
    // A child that never paints (an error box waiting for a click, say) must not hang the run.
    pollfd ready{readEnd.get(), POLLIN, 0};
    int polled = 0;
    do {
        polled = poll(&ready, 1, firstPaintTimeoutMs);
    } while (polled < 0 && errno == EINTR);
    if (polled > 0) {
        do {
            got = read(readEnd.get(), &painted, 1);
        } while (got < 0 && errno == EINTR);
    }

    state.PauseTiming();
    if (polled == 0) {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    state.ResumeTiming();
    if (polled == 0) {
        return program.filename().string() + " did not paint within " + std::to_string(firstPaintTimeoutMs / 1000) +
               " s";
    }
    if (got != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream said(errors);
        const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        const std::string end = WIFEXITED(status)     ? "exit code " + std::to_string(WEXITSTATUS(status))
                                : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                      : "status " + std::to_string(status);
        return program.filename().string() + " ended without its first paint (" + end + "): " + text;
    }
    return {};
}

void StartProject(benchmark::State& state) {
    LocalCatalogue& catalogue = localCatalogue();
    const std::filesystem::path program = besideThisBenchmark("tovra_start_project");
    const std::vector<std::string> arguments = {"--catalogue-url",   catalogue.server.catalogueUrl(),
                                                "--public-key",      catalogue.keys.publicKey.string(),
                                                "--request-log-dir", catalogue.dir.path().string()};
    for (auto _ : state) {
        if (const std::string error = timeToFirstPaint(state, program, arguments, catalogue.dir.path() / "child.err");
            !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(StartProject)->Name("Start/project")->Unit(benchmark::kMillisecond)->UseRealTime();

void StartBaseline(benchmark::State& state) {
    const std::filesystem::path program = besideThisBenchmark("tovra_start_baseline");
    LocalCatalogue& catalogue = localCatalogue();
    const std::vector<std::string> arguments = {catalogue.server.catalogueUrl()};
    for (auto _ : state) {
        if (const std::string error = timeToFirstPaint(state, program, arguments, catalogue.dir.path() / "child.err");
            !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(StartBaseline)->Name("Start/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const tovra::CurlGlobal curl;
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
