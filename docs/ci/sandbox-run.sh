#!/usr/bin/env bash
# Runs every scenario of the local sandbox's catalogue against its reference merchant with tovra-run, as a CI
# pipeline does: starts tovra-sandbox in the background (tovra-sandbox --detach returns once it is ready), hands
# tovra-run the settings the sandbox printed, and stops the sandbox again.
#
#   docs/ci/sandbox-run.sh BUILD_DIR JUNIT_FILE [more tovra-run options]
#
# What the pipeline keeps goes into the folder TOVRA_LOG_DIR (default tovra-logs, in the working folder), which
# stays after the run, passed or not: the request log (yyyymmdd.log) with every exchange and the reason of a
# failed catalogue load, the sandbox's output (tovra-sandbox.out, with every signature it refused) and its public
# key; its pid file is there while it runs. The sandbox's state folder, with its private key, is a temporary one
# and is removed.
#
# The sandbox listens on ports 8088 and 8089 unless TOVRA_CATALOGUE_PORT and TOVRA_MERCHANT_PORT say otherwise
# (0 for any free port). The exit code is tovra-run's.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR JUNIT_FILE [tovra-run options]}
junit=${2:?usage: $0 BUILD_DIR JUNIT_FILE [tovra-run options]}
shift 2
logs=${TOVRA_LOG_DIR:-tovra-logs}

# start_sandbox, stop_sandbox and the sandbox's settings as options, as ./bench.sh run uses them.
source "$(dirname "${BASH_SOURCE[0]}")/../../bench.sh"

state=$(mktemp -d)
start_sandbox "$build" "$logs" --catalogue-port "${TOVRA_CATALOGUE_PORT:-8088}" \
    --merchant-port "${TOVRA_MERCHANT_PORT:-8089}" --state-dir "$state"
trap 'stop_sandbox; rm -rf "$state"' EXIT

mapfile -t settings < <(sandbox_bench_arguments "$logs")
TOVRA_SECRET_KEY=$(sandbox_setting "$logs" secret_key) "$build/runner/tovra-run" "${settings[@]}" \
    --request-log-dir "$logs" --junit "$junit" "$@"
