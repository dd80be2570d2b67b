#!/usr/bin/env bash
# Sets up what the bench needs on a Debian machine, builds it, and runs it or its tests.
#
#   ./bench.sh run        set up, build, start the local sandbox and open the bench's window against it
#   ./bench.sh test       set up, build and run every test
#   ./bench.sh sanitize   the same tests in a separate build with AddressSanitizer and UndefinedBehaviorSanitizer
#
# Packages are installed with apt-get (through sudo when not root) only when some are missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=${1:-}

packages=(
    cmake ninja-build g++ pkg-config ca-certificates
    libcurl4-openssl-dev libssl-dev libpugixml-dev nlohmann-json3-dev libcpp-httplib-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev fonts-dejavu-core xvfb xauth
)

install_missing() {
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

run_tests() {
    ctest --test-dir "$1" --output-on-failure --parallel "$(nproc)" --timeout 300
}

case "$mode" in
run)
    install_missing
    build "$root/build"
    exec "$root/build/sandbox/run-with-sandbox.sh"
    ;;
test)
    install_missing
    build "$root/build" -DTOVRA_WERROR=ON
    run_tests "$root/build"
    ;;
sanitize)
    install_missing
    build "$root/build-sanitize" -DTOVRA_WERROR=ON -DTOVRA_SANITIZE=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp" \
        run_tests "$root/build-sanitize"
    ;;
*)
    echo "usage: $0 run|test|sanitize" >&2
    exit 2
    ;;
esac
