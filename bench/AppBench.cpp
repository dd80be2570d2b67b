// The activity log view under a long run: appending lines one by one as the window does, with the view shown.
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "app/MainWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>

#include <string>

namespace {

void appendLines(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        tovra::MainWindow window;
        window.show();
        QApplication::processEvents();
        state.ResumeTiming();
        for (int i = 0; i < lines; ++i) {
            window.toolkit().appendLog("2026.12.20 12:00:00|merchant_trans_id=77A line " + std::to_string(i));
        }
        QApplication::processEvents(); // the final paint
        state.PauseTiming();
        benchmark::DoNotOptimize(window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->blockCount());
        window.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(appendLines)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
