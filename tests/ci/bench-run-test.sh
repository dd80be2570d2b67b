#!/usr/bin/env bash
# ./bench.sh run opens the window with every settings box filled for the sandbox it starts. The window takes the
# same options as tovra-run, which needs all of them and says whether they work: so the options that run gives
# the window, and its secret key, are handed to the built tovra-run, which must pass every scenario with them.
#
#   tests/ci/bench-run-test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
    echo "bench run test: FAILED: $*" >&2
    exit 1
}

# The functions that ./bench.sh run uses, without running anything.
source "$here/../../bench.sh"

work=$(mktemp -d)
# The sandbox on free ports and with a state folder of its own, as tests must; otherwise as run starts it.
start_sandbox "$build" "$work/sandbox" --catalogue-port 0 --merchant-port 0 --state-dir "$work/state"
trap 'stop_sandbox; rm -rf "$work"' EXIT

mapfile -t arguments < <(sandbox_bench_arguments "$work/sandbox")
secret_key=$(sandbox_setting "$work/sandbox" secret_key)
[ -n "$secret_key" ] || fail "no secret key for TOVRA_SECRET_KEY"
# Every option has its value, none empty (the catalogue's address and the key would fall back to defaults).
for ((i = 1; i < ${#arguments[@]}; i += 2)); do
    [ -n "${arguments[i]}" ] || fail "${arguments[i - 1]} has no value"
done
echo "the window's options: ${arguments[*]}"

status=0
TOVRA_SECRET_KEY=$secret_key "$build/runner/tovra-run" "${arguments[@]}" --quiet \
    --request-log-dir "$work" --junit "$work/junit.xml" || status=$?
[ "$status" -eq 0 ] || fail "tovra-run with the window's options exited $status"
cases=$(grep -c '<testcase' "$work/junit.xml" || true)
[ "$cases" -gt 0 ] || fail "no scenario ran"
! grep -qE '<(failure|error|skipped)' "$work/junit.xml" || fail "a scenario did not pass"
echo "bench run test: $cases scenarios passed with the window's options"
