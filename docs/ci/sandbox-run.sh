#!/usr/bin/env bash
# Runs every scenario of the local sandbox's catalogue against its reference merchant with tovra-run, as a CI
# pipeline does: starts tovra-sandbox, hands tovra-run the settings the sandbox prints, stops the sandbox again.
#
#   docs/ci/sandbox-run.sh BUILD_DIR JUNIT_FILE [more tovra-run options]
#
# The sandbox listens on ports 8088 and 8089 unless TOVRA_CATALOGUE_PORT and TOVRA_MERCHANT_PORT say otherwise
# (0 for any free port). The exit code is tovra-run's.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR JUNIT_FILE [tovra-run options]}
junit=${2:?usage: $0 BUILD_DIR JUNIT_FILE [tovra-run options]}
shift 2

work=$(mktemp -d)
"$build/sandbox/tovra-sandbox" --catalogue-port "${TOVRA_CATALOGUE_PORT:-8088}" \
    --merchant-port "${TOVRA_MERCHANT_PORT:-8089}" --state-dir "$work/state" \
    --write-public-key "$work/public.pem" >"$work/sandbox.out" 2>&1 &
sandbox_pid=$!
trap 'kill -TERM "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# The sandbox prints its settings once both of its servers listen, and ends at once when it cannot start.
for _ in $(seq 600); do
    grep -q '^Stop with Ctrl+C' "$work/sandbox.out" && break
    if ! kill -0 "$sandbox_pid" 2>/dev/null; then
        cat "$work/sandbox.out" >&2
        echo "The sandbox did not start." >&2
        exit 1
    fi
    sleep 0.1
done
setting() {
    sed -n "s/^ *$1 *//p" "$work/sandbox.out" | head -n 1
}

TOVRA_SECRET_KEY=$(setting secret_key) "$build/runner/tovra-run" \
    --catalogue-url "$(setting Catalogue:)" \
    --public-key "$work/public.pem" \
    --prepare-url "$(setting 'Prepare URL')" \
    --complete-url "$(setting 'Complete URL')" \
    --service-id "$(setting service_id)" \
    --merchant-user-id "$(setting merchant_user_id)" \
    --merchant-trans-id "$(setting merchant_trans_id)" \
    --request-log-dir "$work" \
    --junit "$junit" \
    "$@"
