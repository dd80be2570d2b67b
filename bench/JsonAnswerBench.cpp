// A hostile merchant can answer with a body of brackets just under the answer size limit. These measure reading
// such a body as an answer (refused for its depth) beside the bare JSON library only checking it, and report the
// peak resident memory of a process that reads it once.
#include "client/JsonText.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// {"error": and then levels brackets, the innermost closed of them closed again.
std::string bracketAnswer(std::size_t levels, std::size_t closed) {
    return R"({"error":)" + std::string(levels, '[') + std::string(closed, ']') + (closed == levels ? "}" : "");
}

// Runs work once in a child process, a copy of this one with the body already made, and records its largest
// resident size, the body included. Memory that earlier benchmarks freed goes back to the system first.
template <typename Work> void recordPeakMemory(benchmark::State& state, Work work) {
    malloc_trim(0);
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
        state.SkipWithError("the measuring process failed");
        return;
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string readAnswer(const std::string& body) {
    std::string error;
    const auto problem = tovra::readJsonFields(body, "The answer", {{"error", &error}});
    return problem.value_or("");
}

void AnswerProject(benchmark::State& state, std::size_t levels, std::size_t closed) {
    const std::string body = bracketAnswer(levels, closed);
    if (readAnswer(body).find("not valid JSON") == std::string::npos) {
        state.SkipWithError("the body was not refused");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(readAnswer(body));
    }
    recordPeakMemory(state, [&] { benchmark::DoNotOptimize(readAnswer(body)); });
    state.counters["body_MiB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
}

// The bare library's least work on the same body: deciding whether it is JSON at all, building nothing.
void AnswerBaseline(benchmark::State& state, std::size_t levels, std::size_t closed) {
    const std::string body = bracketAnswer(levels, closed);
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::accept(body));
    }
    recordPeakMemory(state, [&] { benchmark::DoNotOptimize(nlohmann::json::accept(body)); });
    state.counters["body_MiB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
}

[[maybe_unused]] const bool kRegistered = [] {
    // Just under the 16 MiB answer limit: open brackets only, and half as many levels each closed again.
    constexpr std::size_t kOpen = 16'700'000;
    constexpr std::size_t kClosed = 8'000'000;
    benchmark::RegisterBenchmark("JsonOpenBrackets/project", AnswerProject, kOpen, std::size_t{0})
        ->Arg(kOpen)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("JsonOpenBrackets/baseline", AnswerBaseline, kOpen, std::size_t{0})
        ->Arg(kOpen)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("JsonClosedLevels/project", AnswerProject, kClosed, kClosed)
        ->Arg(kClosed)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("JsonClosedLevels/baseline", AnswerBaseline, kClosed, kClosed)
        ->Arg(kClosed)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
