#!/usr/bin/env bash
# Sets up what the bench needs on a Debian machine, builds it, and runs it or its tests.
#
#   ./bench.sh run        set up, build, start the local sandbox and open the bench's window against it, every
#                         settings box filled with the sandbox's settings
#   ./bench.sh test       set up, build and run every test
#   ./bench.sh build      install what the console programs need and build only them (tovra-run, tovra-sandbox),
#                         without the window, the tests and the benchmarks, as CI pipelines need
#   ./bench.sh sanitize   the same tests in a separate build with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./bench.sh headless   the tests in a separate build without the Qt program, which proves the logic needs no widgets
#   ./bench.sh package    set up, build the programs, make the Debian package in build/packages/ and check it
#                         with lintian
#   ./bench.sh bench      a Release build of the benchmarks, each run with its bare baseline, and one table of medians
#                         (BENCH_REPETITIONS rounds each, 9 unless set)
#   ./bench.sh soak [RACE_RUNS [CORRECT_RUNS]]
#                         a Release build of the probes' soak program, run against the sandbox's merchant: how often
#                         the race probe catches a check-then-act merchant, how often the correct one passes every probe
#   ./bench.sh screenshot [FILE]
#                         retake the README's picture of the window (docs/screenshot.png unless FILE is given): the
#                         window on a virtual display, after "Запустить все" against the sandbox's merchant signing
#                         with another secret, so that passed, failed and not reached rows show
#   ./bench.sh page-screenshot [FILE]
#                         retake the README's picture of a run's page (docs/run-page.png unless FILE is given):
#                         tovra-run --probes --html against the sandbox's merchant answering every Complete late,
#                         the page as headless Chromium shows it
#   ./bench.sh fuzz [SECONDS [RUNS [JOBS [TARGET...]]]]
#                         build the libFuzzer targets of fuzz/ with clang and run each (or only the TARGETs named)
#                         for SECONDS (default 60), or until it has done RUNS executions, in JOBS processes
#                         (default 1), as many targets at once as the cores allow; fails when any target finds
#                         something
#
# Packages are installed with apt-get (through sudo when not root) only when some are missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=${1:-}

# What the two console programs need to build, and nothing more (./bench.sh build); every build compiles through
# ccache (see configure).
console_packages=(
    cmake ninja-build g++ ccache pkg-config ca-certificates
    libcurl4-openssl-dev libssl-dev libpugixml-dev nlohmann-json3-dev libcpp-httplib-dev libcli11-dev
)
# How ./bench.sh build configures: the two programs without the window, the tests and the benchmarks, so that
# none of their packages is needed (tests/ci/console-build-test.sh holds it to that).
console_options=(-DTOVRA_BUILD_APP=OFF -DBUILD_TESTING=OFF)
# Everything else: the window, the tests (yamllint for the example pipelines, curl for the command a diagnosis
# gives) and the benchmarks.
packages=(
    "${console_packages[@]}"
    libgtest-dev libgmock-dev libbenchmark-dev yamllint curl
    libxml2-dev libcmark-gfm-dev libcmark-gfm-extensions-dev
    libgumbo-dev chromium node-har-schema python3-jsonschema
    qt6-base-dev qt6-translations-l10n fonts-dejavu-core xvfb xauth locales
)
# Only for making the Debian package and for its install test (tests/package/install-test.sh).
packaging_tools=(dpkg-dev file lintian debootstrap desktop-file-utils man-db curl)
# Only the screenshot needs these: a virtual display, a window manager for the frame and caption, a way to press
# keys, and one to take the picture.
screenshot_tools=(xvfb xauth openbox xdotool imagemagick)
# Only the fuzz mode needs these: clang with its sanitizer and libFuzzer runtimes.
fuzz_packages=(clang libclang-rt-dev)

# Installs those of the named packages that are missing; without names, those of the list above.
install_missing() {
    local missing=() package
    [ $# -gt 0 ] || set -- "${packages[@]}"
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# The program and the tests share one build (with the same options, so switching between them rebuilds nothing).
# Every build compiles through ccache, so that the builds in other folders take the objects they share with it
# from the cache: the headless build compiles little after ./bench.sh test. The cache is the checkout's own, in
# build-ccache/, unless CCACHE_DIR says otherwise.
configure() {
    local dir=$1
    shift
    # In the build's own compile commands, so that a build started by hand uses the same cache. The objects of one
    # source compiled alike in two build folders differ only in the folder their debug information names, which is
    # not worth a second compile (CCACHE_NOHASHDIR).
    local launcher="env;CCACHE_DIR=${CCACHE_DIR:-$root/build-ccache};CCACHE_NOHASHDIR=true;ccache"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_WERROR=ON \
        -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" "$@" >/dev/null
}

# Builds the named targets, or everything when none are named.
compile() {
    local dir=$1
    shift
    cmake --build "$dir" --parallel "$(nproc)" ${1+--target "$@"}
}

# Starts the sandbox of build $1 in the background and returns once both of its servers listen and its public key
# is written. Into the folder $2 go its output (tovra-sandbox.out: the settings it prints, then all it says), its
# process id (tovra-sandbox.pid, removed by the sandbox when it stops) and its public key (public.pem); the
# sandbox's options that follow, if any, are passed on. A sandbox that cannot start ends the script with the
# reason. The script stops the sandbox when it ends (stop_sandbox).
start_sandbox() {
    local dir=$1 folder=$2
    shift 2
    mkdir -p "$folder"
    sandbox_folder=$folder
    local out="$folder/tovra-sandbox.out"
    # Appended to by the command until the sandbox is ready and by the sandbox itself afterwards.
    : >"$out"
    if ! "$dir/sandbox/tovra-sandbox" --detach --pid-file "$folder/tovra-sandbox.pid" --log-file "$out" \
        --write-public-key "$folder/public.pem" "$@" >>"$out" 2>&1; then
        cat "$out" >&2
        echo "The sandbox did not start." >&2
        exit 1
    fi
    trap stop_sandbox EXIT
    trap 'exit 130' INT TERM
}

# Stops the sandbox that start_sandbox started and waits until it has ended (ten seconds at most; it is no child
# of this shell), then lets the copy of its output, when one follows it, print its last lines.
stop_sandbox() {
    local pid
    if pid=$(cat "$sandbox_folder/tovra-sandbox.pid" 2>/dev/null) && kill -TERM "$pid" 2>/dev/null; then
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        ! kill -0 "$pid" 2>/dev/null || echo "The sandbox (process $pid) did not stop within ten seconds." >&2
    fi
    [ -z "${follow_pid:-}" ] || wait "$follow_pid" 2>/dev/null || true
}

# One of the settings that the sandbox whose folder is $1 printed, by its label $2.
sandbox_setting() {
    sed -n "s/^ *$2 *//p" "$1/tovra-sandbox.out" | head -n 1
}

# The options of the window, and of tovra-run, for the sandbox whose folder is $1, one a line: every settings box
# but the secret key's, which goes through TOVRA_SECRET_KEY (a command line shows in every process list), and
# where the catalogue and the key are.
sandbox_bench_arguments() {
    printf '%s\n' \
        --catalogue-url "$(sandbox_setting "$1" Catalogue:)" \
        --public-key "$1/public.pem" \
        --prepare-url "$(sandbox_setting "$1" 'Prepare URL')" \
        --complete-url "$(sandbox_setting "$1" 'Complete URL')" \
        --service-id "$(sandbox_setting "$1" service_id)" \
        --merchant-user-id "$(sandbox_setting "$1" merchant_user_id)" \
        --merchant-trans-id "$(sandbox_setting "$1" merchant_trans_id)"
}

# Starts the sandbox, opens the bench's window with every settings box filled for it, and stops the sandbox again
# when the window closes (or the script is interrupted).
run_with_sandbox() {
    local dir=$1 folder="$1/sandbox-run"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display to open the bench's window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
        echo "The sandbox alone: $dir/sandbox/tovra-sandbox --help" >&2
        exit 1
    fi
    start_sandbox "$dir" "$folder"
    # What the sandbox says, now and while the window is open, as if it ran in the foreground.
    tail -n +1 -f --pid="$(cat "$folder/tovra-sandbox.pid")" "$folder/tovra-sandbox.out" &
    follow_pid=$!
    local arguments
    mapfile -t arguments < <(sandbox_bench_arguments "$folder")
    TOVRA_SECRET_KEY=$(sandbox_setting "$folder" secret_key) "$dir/app/tovra-bench" "${arguments[@]}"
}

# Executions done by a libFuzzer run, from its final statistics or else its last status line.
fuzz_executions() {
    local done
    done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1)
    [ -n "$done" ] || done=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$1" | tail -n 1)
    echo "${done:-0}"
}

# Runs the fuzz target $1 for $2 seconds or $3 executions in all, whichever ends first (0: no limit), in $4
# processes, and writes its outcome (the executions done, and what it found) into build-fuzz/logs/<target>/outcome.
# The repository's corpus is only read: new inputs go to build-fuzz/corpus/<target>, findings to
# build-fuzz/findings/, the output of the target's processes to build-fuzz/logs/<target>/.
fuzz_target() {
    local target=$1 seconds=$2 runs=$3 jobs=$4 dir="$root/build-fuzz" name logs scratch options=()
    name=$(basename "$target")
    logs="$dir/logs/$name"
    scratch="$dir/corpus/$name"
    rm -rf "$logs"
    mkdir -p "$logs" "$scratch"
    [ -f "$root/fuzz/$name.dict" ] && options+=("-dict=$root/fuzz/$name.dict")
    [ "$runs" -gt 0 ] && options+=("-runs=$(((runs + jobs - 1) / jobs))")
    # Each process writes fuzz-<n>.log into the working folder when there are several.
    [ "$jobs" -gt 1 ] && options+=("-jobs=$jobs" "-workers=$jobs")
    # One input taking over 10 s or 2 GB counts as a finding too.
    local status=0
    (cd "$logs" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/findings/$name-" "${options[@]}" "$scratch" "$root/fuzz/corpus/$name") \
        >"$logs/run.log" 2>&1 || status=$?
    local executions=0 log
    if [ "$jobs" -gt 1 ]; then
        for log in "$logs"/fuzz-*.log; do
            [ -f "$log" ] && executions=$((executions + $(fuzz_executions "$log")))
        done
    else
        executions=$(fuzz_executions "$logs/run.log")
    fi
    if [ "$status" -eq 0 ]; then
        printf '%-26s %10s executions  no finding\n' "$name" "$executions" >"$logs/outcome"
    else
        local what
        what=$(grep -h -m 1 -E '^(Contract broken|==[0-9]+==ERROR|SUMMARY)' "$logs"/*.log | head -n 1 || true)
        {
            printf '%-26s %10s executions  FINDING (exit %d): %s\n' "$name" "$executions" "$status" \
                "${what:-see $logs}"
            grep -h -o 'Test unit written to .*' "$logs"/*.log | sort -u | sed 's/^/    /' || true
        } >"$logs/outcome"
    fi
}

# Runs every fuzz target of build-fuzz (only those named after the third argument, when any are) as fuzz_target
# does, with $1 seconds, $2 executions and $3 processes each, and prints per target its outcome; fails when any
# found something. Targets run side by side, as many at once as there are cores for their processes (at most 8,
# so that their memory limits of 2 GB each stay within the machine's), so the whole takes about SECONDS times the
# number of targets over that.
run_fuzz_targets() {
    local seconds=$1 runs=$2 jobs=$3 dir="$root/build-fuzz" failed=0 target name
    shift 3
    local wanted=("$@") unknown
    for unknown in "${wanted[@]}"; do
        if ! [ -x "$dir/fuzz/$unknown" ]; then
            echo "No fuzz target $unknown in $dir/fuzz" >&2
            return 2
        fi
    done
    mkdir -p "$dir/findings"
    local at_once=$(($(nproc) / jobs)) running=0 names=()
    [ "$at_once" -ge 1 ] || at_once=1
    [ "$at_once" -le 8 ] || at_once=8
    for target in "$dir"/fuzz/fuzz-*; do
        [ -x "$target" ] || continue
        name=$(basename "$target")
        if [ "${#wanted[@]}" -gt 0 ] && ! [[ " ${wanted[*]} " == *" $name "* ]]; then
            continue
        fi
        names+=("$name")
        rm -f "$dir/logs/$name/outcome"
        fuzz_target "$target" "$seconds" "$runs" "$jobs" &
        running=$((running + 1))
        if [ "$running" -ge "$at_once" ]; then
            wait -n || true
            running=$((running - 1))
        fi
    done
    wait
    for name in "${names[@]}"; do
        if [ -f "$dir/logs/$name/outcome" ]; then
            cat "$dir/logs/$name/outcome"
            ! grep -q '  FINDING ' "$dir/logs/$name/outcome" || failed=1
        else
            printf '%-26s did not finish: see %s\n' "$name" "$dir/logs/$name"
            failed=1
        fi
    done
    return "$failed"
}

# The window of build $1 on a virtual display of its own against a sandbox whose merchant checks signatures with
# another secret than the window's: the scenarios that expect a refused signature pass, the others fail, and the
# links after a failed one are not reached. "Запустить все" is pressed from the keyboard (Tab walks the settings and
# the strip's buttons in their order, which the window's tests hold), and the window is taken with its frame
# into $2.
take_screenshot() {
    local dir=$1 out=$2 folder="$1/screenshot-run"
    rm -rf "$folder"
    mkdir -p "$folder/state"
    start_sandbox "$dir" "$folder" --catalogue-port 0 --merchant-port 0 --secret-key another-secret-key \
        --state-dir "$folder/state"
    # A display number of its own, told once it accepts connections.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x820x24 3>"$folder/display" >"$folder/xvfb.out" 2>&1 &
    local xvfb_pid=$! waited=0
    trap 'kill -TERM '"$xvfb_pid"' 2>/dev/null; stop_sandbox' EXIT
    until [ -s "$folder/display" ]; do
        [ "$waited" -lt 100 ] || { cat "$folder/xvfb.out" >&2; echo "Xvfb did not start." >&2; exit 1; }
        sleep 0.1
        waited=$((waited + 1))
    done
    export DISPLAY=":$(head -n 1 "$folder/display")"
    # Openbox's own defaults: no configuration of the user's is read.
    XDG_CONFIG_HOME="$folder/config" openbox --sm-disable >"$folder/openbox.out" 2>&1 &
    sleep 1
    local arguments
    mapfile -t arguments < <(sandbox_bench_arguments "$folder")
    # The window's key is the sandbox's default, which its merchant was told not to use. The request log goes into
    # the run's folder.
    (cd "$folder" && TOVRA_SECRET_KEY=sandbox-secret-key LANG=C.UTF-8 "$dir/app/tovra-bench" "${arguments[@]}" \
        >"$folder/tovra-bench.out" 2>&1) &
    local bench_pid=$!
    local window
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^TOVRA SHOP API$' | head -n 1)
    [ -n "$window" ] || { cat "$folder/tovra-bench.out" >&2; echo "The window did not open." >&2; exit 1; }
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    sleep 0.5
    # From the first box, the catalogue already loaded: ten Tabs to "Запустить все", then Space.
    xdotool key --delay 60 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
    # The run is over once the request log has stopped growing for two seconds.
    local log size last=-1 still=0
    for _ in $(seq 300); do
        sleep 0.1
        log=$(ls "$folder"/*.log 2>/dev/null | head -n 1)
        size=$([ -n "$log" ] && stat -c %s "$log" || echo 0)
        if [ "$size" -gt 0 ] && [ "$size" -eq "$last" ]; then
            still=$((still + 1))
            [ "$still" -lt 20 ] || break
        else
            still=0
        fi
        last=$size
    done
    # The pointer off the window, so that no tooltip or hover shows.
    xdotool mousemove 0 0
    sleep 0.5
    import -frame -window "$window" "$out"
    kill -TERM "$bench_pid" 2>/dev/null || true
    wait "$bench_pid" 2>/dev/null || true
    echo "$out"
}

# tovra-run of build $1 with the probes against a sandbox whose merchant answers every Complete 3 s late, past a
# time limit of 1 s: the Prepares pass, the Completes fail, the link after a failed one is not reached and the retry
# probe fails. Its page as headless Chromium shows it on opening (its script run, the rows closed) goes into $2.
take_page_screenshot() {
    local dir=$1 out=$2 folder="$1/page-screenshot-run"
    rm -rf "$folder"
    mkdir -p "$folder/state"
    start_sandbox "$dir" "$folder" --catalogue-port 0 --merchant-port 0 --merchant-fault slow-commit \
        --state-dir "$folder/state"
    trap stop_sandbox EXIT
    local arguments status=0
    mapfile -t arguments < <(sandbox_bench_arguments "$folder")
    TOVRA_SECRET_KEY=sandbox-secret-key "$dir/runner/tovra-run" "${arguments[@]}" --request-log-dir "$folder" \
        --timeout 1 --probes --race 5 --probe-deadline 1 --html "$folder/run.html" --quiet \
        >"$folder/tovra-run.out" 2>&1 || status=$?
    # Scenarios and a probe fail, as meant.
    [ "$status" -eq 1 ] || { cat "$folder/tovra-run.out" >&2; echo "tovra-run ended with $status." >&2; exit 1; }
    # Chromium's sandbox refuses to start as root; as anyone else it stays on.
    local no_sandbox=()
    [ "$(id -u)" -ne 0 ] || no_sandbox=(--no-sandbox)
    DBUS_SESSION_BUS_ADDRESS=disabled: DISPLAY= chromium --headless --disable-gpu --no-first-run "${no_sandbox[@]}" \
        --user-data-dir="$folder/profile" --host-resolver-rules="MAP * ~NOTFOUND" --hide-scrollbars \
        --virtual-time-budget=5000 --window-size=1280,1900 --screenshot="$out" "file://$folder/run.html" \
        >"$folder/chromium.out" 2>&1
    echo "$out"
}

run_tests() {
    ctest --test-dir "$1" --output-on-failure --parallel "$(nproc)" --timeout 300
}

# Runs every benchmark binary of a build, its benchmarks interleaved in random order, and prints the table of medians.
run_benchmarks() {
    local dir=$1 out
    out=$(mktemp -d)
    local results=() bench name
    for bench in "$dir"/bench/tovra_*_bench; do
        [ -x "$bench" ] || continue
        name=$(basename "$bench")
        echo "Running $name ..." >&2
        QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" \
            --benchmark_repetitions="${BENCH_REPETITIONS:-9}" \
            --benchmark_enable_random_interleaving=true \
            --benchmark_report_aggregates_only=true \
            --benchmark_out="$out/$name.json" --benchmark_out_format=json >/dev/null
        results+=("$out/$name.json")
    done
    echo
    echo "$(nproc) cores, $(date -u +%Y-%m-%d)"
    echo
    "$dir/bench/tovra_bench_report" "${results[@]}"
    rm -rf "$out"
}

# Sourced (as a test does, to call the functions above), the script only defines them.
[[ "${BASH_SOURCE[0]}" == "$0" ]] || return 0

case "$mode" in
run)
    install_missing
    # The window is what this command is for, even in a build that was configured without it before. Only the
    # two programs are built, so that a first start does not wait for the tests and benchmarks.
    configure "$root/build" -DTOVRA_BUILD_APP=ON
    compile "$root/build" tovra-bench tovra-sandbox
    run_with_sandbox "$root/build"
    ;;
build)
    install_missing "${console_packages[@]}"
    # The same build folder as the tests: a later ./bench.sh test switches the window and the tests back on and
    # rebuilds nothing of what this built (the flags are the same), while CI scripts and the manual find the
    # programs where they always are.
    configure "$root/build" "${console_options[@]}"
    compile "$root/build" tovra-run tovra-sandbox
    ;;
test)
    install_missing
    configure "$root/build" -DTOVRA_BUILD_APP=ON -DBUILD_TESTING=ON
    compile "$root/build"
    run_tests "$root/build"
    ;;
sanitize)
    install_missing
    # The benchmarks are not run here (nor built: -DCMAKE_DISABLE_FIND_PACKAGE_benchmark).
    configure "$root/build-sanitize" -DTOVRA_SANITIZE=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    compile "$root/build-sanitize"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp" \
        run_tests "$root/build-sanitize"
    ;;
headless)
    install_missing
    configure "$root/build-headless" -DTOVRA_BUILD_APP=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    compile "$root/build-headless"
    run_tests "$root/build-headless"
    ;;
package)
    install_missing "${packages[@]}" "${packaging_tools[@]}"
    # From the same build as the tests (the package's programs are the tested ones), building only what the
    # package holds; CPack strips the programs.
    configure "$root/build" -DTOVRA_BUILD_APP=ON
    compile "$root/build" tovra-install-files
    rm -rf "$root/build/packages"
    cpack --config "$root/build/CPackConfig.cmake" -B "$root/build/packages" >/dev/null
    ls "$root"/build/packages/*.deb
    # Debian's own checks of a package: an error or a warning fails; the remarks are shown too.
    lintian --fail-on error,warning --display-info "$root"/build/packages/*.deb
    ;;
bench)
    install_missing
    # Without -Werror: at -O3 GCC 12 reports a false -Wrestrict inside std::string in client/JsonText.cpp.
    cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRA_WERROR=OFF >/dev/null
    compile "$root/build-release" bench/all
    run_benchmarks "$root/build-release"
    ;;
soak)
    install_missing
    cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVRA_WERROR=OFF >/dev/null
    compile "$root/build-release" tovra_probe_soak
    "$root/build-release/bench/tovra_probe_soak" "${@:2}"
    ;;
screenshot)
    install_missing "${packages[@]}" "${screenshot_tools[@]}"
    configure "$root/build" -DTOVRA_BUILD_APP=ON
    compile "$root/build" tovra-bench tovra-sandbox
    take_screenshot "$root/build" "$(realpath -m "${2:-$root/docs/screenshot.png}")"
    ;;
page-screenshot)
    install_missing
    configure "$root/build"
    compile "$root/build" tovra-run tovra-sandbox
    take_page_screenshot "$root/build" "$(realpath -m "${2:-$root/docs/run-page.png}")"
    ;;
fuzz)
    seconds=${2:-60}
    runs=${3:-0}
    jobs=${4:-1}
    if ! [[ "$seconds" =~ ^[0-9]+$ && "$runs" =~ ^[0-9]+$ && "$jobs" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ] ||
        [ "$jobs" -eq 0 ]; then
        echo "usage: $0 fuzz [SECONDS [RUNS [JOBS [TARGET...]]]]" >&2
        exit 2
    fi
    install_missing "${packages[@]}" "${fuzz_packages[@]}"
    # Its own build: clang, every library instrumented, no tests, no window.
    CC=clang CXX=clang++ configure "$root/build-fuzz" -DTOVRA_FUZZ=ON -DTOVRA_BUILD_APP=OFF -DBUILD_TESTING=OFF
    # Only the targets: the programs are not fuzzed.
    compile "$root/build-fuzz" fuzz/all
    run_fuzz_targets "$seconds" "$runs" "$jobs" "${@:5}"
    ;;
*)
    echo "usage: $0 run|test|build|sanitize|headless|package|bench|soak [RACE_RUNS [CORRECT_RUNS]]|screenshot [FILE]|page-screenshot [FILE]|fuzz [SECONDS [RUNS [JOBS [TARGET...]]]]" >&2
    exit 2
    ;;
esac
