#!/usr/bin/env bash
# ./bench.sh build installs only what the console programs need: so its configuration must find none of the
# window's, the tests' or the benchmarks' packages. Configured as build configures, with Qt, GoogleTest and Google
# Benchmark out of CMake's reach, it must succeed and give the console programs' targets (the two it builds, and
# the signature doctor) and no other program's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
    echo "console build test: FAILED: $*" >&2
    exit 1
}

# The configuration that ./bench.sh build uses, without running anything.
source "$here/../../bench.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
configure "$work" "${console_options[@]}" --no-warn-unused-cli -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON ||
    fail "the console build's configuration needs a package of the window, the tests or the benchmarks"
# Read whole: grep -q would stop reading early and break ninja's pipe.
targets=$(ninja -C "$work" -t targets all)
for program in tovra-run tovra-sandbox tovra-sign-doctor; do
    grep -q "^$program: phony" <<<"$targets" || fail "the console build has no target $program"
done
others=$(grep -oE '^(tovra-bench|tovra_[a-z_]+_(tests|bench|baseline)|fuzz-[a-z-]+): phony' <<<"$targets" || true)
[ -z "$others" ] || fail "the console build also builds: $(tr '\n' ' ' <<<"$others")"
echo "console build test: passed"
