#!/usr/bin/env bash
# Proves the Debian package as a user gets it: installed with the documented apt line into a clean Debian root made
# with debootstrap, the installed sandbox started, the installed runner run against it (every scenario must pass),
# the installed window started on a virtual X display, and the package purged without leaving anything behind.
# It also checks that `cmake --install` lays out the same tree under another prefix, and that the manual pages
# document every option the programs' --help lists.
#
#   tests/package/install-test.sh BUILD_DIR     after ./bench.sh package, as root
#
# The clean root is kept in BUILD_DIR/install-test/clean-root and reused by later runs (it is never changed:
# each run works on a copy). Every failure ends the test with a message and a non-zero exit code.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
self="$here/$(basename "${BASH_SOURCE[0]}")"

fail() {
    echo "install test: FAILED: $*" >&2
    exit 1
}

step() {
    echo "== $*"
}

# The settings of the sandbox's reference merchant, as the sandbox prints them.
readonly merchant_args=(
    --prepare-url http://127.0.0.1:8089/prepare
    --complete-url http://127.0.0.1:8089/complete
    --service-id 20117
    --merchant-user-id sandbox-merchant
    --merchant-trans-id ORDER
)
readonly secret_key=sandbox-secret-key
readonly programdir=usr/lib/tovra-bench

# Long options named in a text, one a line; a manual page's source writes each dash as \-.
long_options() {
    sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u
}

# Every option the program's --help lists must be in its manual page.
check_page_covers_help() {
    local program=$1 help=$2 page=$3 missing
    missing=$(comm -23 <(long_options <<<"$help") <(zcat "$page" | long_options))
    [ -z "$missing" ] || fail "the manual page of $program does not document: $(tr '\n' ' ' <<<"$missing")"
}

# Runs a command in the installed root with a plain environment, as a user's shell would.
in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}

# The second half runs in private mount, network and process namespaces (see below): /proc for the programs
# (they find their folder through /proc/self/exe) vanishes with them, the servers' ports are the namespace's own,
# so nothing else on this machine can hold them or see the traffic, and no program it started outlives it (the
# kernel ends them all when the script, the namespace's first process, ends).
if [ "${1:-}" = --installed ]; then
    root=$2
    ip link set lo up
    mount -t proc proc "$root/proc"

    step "installed files"
    for program in tovra-sandbox tovra-bench tovra-sign-doctor $( [ -e "$root/usr/bin/tovra-run" ] && echo tovra-run ); do
        link=$(readlink "$root/usr/bin/$program") || fail "/usr/bin/$program is not a link"
        [ "$link" = "../lib/tovra-bench/$program" ] || fail "/usr/bin/$program links to $link"
        [ -x "$root/$programdir/$program" ] || fail "/$programdir/$program is missing"
        [ -s "$root/usr/share/man/man1/$program.1.gz" ] || fail "the manual page of $program is missing"
    done
    [ -s "$root/usr/share/applications/tovra-bench.desktop" ] || fail "the desktop entry is missing"
    grep -qx 'License: Expat' "$root/usr/share/doc/tovra-bench/copyright" || fail "the copyright file is missing"
    [ -s "$root/usr/share/icons/hicolor/scalable/apps/tovra-bench.svg" ] || fail "the icon is missing"
    # Every library of the window's X11 platform plugin is there (the window below opens through it).
    xcb_plugin=$(find "$root/usr/lib" -path '*/qt6/plugins/platforms/libqxcb.so' | head -n 1)
    [ -n "$xcb_plugin" ] || fail "Qt's xcb platform plugin is not installed"
    missing_libraries=$(in_root ldd "${xcb_plugin#"$root"}" | grep 'not found' || true)
    [ -z "$missing_libraries" ] || fail "Qt's xcb platform plugin misses: $missing_libraries"

    step "--help of the programs and their manual pages"
    # The window's program parses its options before it opens a display, so its --help needs none either.
    programs=(tovra-sandbox tovra-bench tovra-sign-doctor)
    [ -e "$root/usr/bin/tovra-run" ] && programs+=(tovra-run)
    for program in "${programs[@]}"; do
        help=$(in_root "/usr/bin/$program" --help) || fail "$program --help failed"
        check_page_covers_help "$program" "$help" "$root/usr/share/man/man1/$program.1.gz"
    done

    step "the installed sandbox"
    key="$root/$programdir/public.pem"
    # Started directly (not through a function, which would run in a subshell) so that $! is the sandbox.
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 /usr/bin/tovra-sandbox \
        --state-dir /var/tmp/tovra-sandbox-state --write-public-key "/$programdir/public.pem" \
        >"$root/tmp/sandbox.out" 2>&1 &
    sandbox_pid=$!
    for ((waited = 0; ; waited++)); do
        [ -s "$key" ] && break
        kill -0 "$sandbox_pid" 2>/dev/null || { cat "$root/tmp/sandbox.out" >&2; fail "the sandbox did not start"; }
        [ "$waited" -lt 600 ] || fail "the sandbox did not get ready within a minute"
        sleep 0.1
    done
    catalogue=$(curl -fsS --max-time 30 http://127.0.0.1:8088/xml/tovra_api_scenario2.xml) ||
        fail "the installed sandbox does not serve its catalogue"
    scenarios=$(grep -o '<scenario>' <<<"$catalogue" | wc -l)
    [ "$scenarios" -gt 0 ] || fail "the sandbox's catalogue holds no scenario"
    echo "the sandbox serves $scenarios scenarios"

    if [ -e "$root/usr/bin/tovra-run" ]; then
        step "the installed runner against the sandbox, every scenario"
        # The runner is given no --public-key: it must find the key beside its program through the link.
        status=0
        in_root TOVRA_SECRET_KEY="$secret_key" /usr/bin/tovra-run "${merchant_args[@]}" \
            --junit /tmp/junit.xml --report || status=$?
        [ "$status" -eq 0 ] || fail "tovra-run exited $status"
        junit="$root/tmp/junit.xml"
        [ -s "$junit" ] || fail "tovra-run wrote no JUnit report"
        cases=$(grep -o '<testcase' "$junit" | wc -l)
        [ "$cases" -eq "$scenarios" ] || fail "the JUnit report lists $cases of $scenarios scenarios"
        ! grep -qE '<(failure|error|skipped)' "$junit" || fail "the JUnit report has failed or skipped scenarios"
    fi

    step "the installed signature doctor"
    # A Prepare of the sandbox's order -4 and the digest of a merchant that signs its amount with two decimals.
    doctor_call=(--tovra-trans-id 500003 --service-id 20117 --merchant-trans-id ORDER-4 --amount 12000 --action 0
        --sign-time "2026-12-20 10:00:00")
    status=0
    doctor_out=$(in_root TOVRA_SECRET_KEY="$secret_key" /usr/bin/tovra-sign-doctor "${doctor_call[@]}" \
        --theirs 0ddaefc1d13a9ae2ecb95694c93d8c07) || status=$?
    [ "$status" -eq 1 ] || fail "tovra-sign-doctor exited $status for a merchant's mistaken digest"
    grep -q '\[amount-decimal\]$' <<<"$doctor_out" || fail "tovra-sign-doctor did not name the mistake: $doctor_out"
    ! grep -qF "$secret_key" <<<"$doctor_out" || fail "tovra-sign-doctor printed the secret key"

    step "the installed window on a virtual display"
    # The abstract X socket belongs to this network namespace, so the window in the root reaches it.
    # Xvfb picks a free display number and writes it once it accepts connections.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$root/tmp/xvfb.display" >"$root/tmp/xvfb.out" 2>&1 &
    # Stopped, not killed with the namespace, so that it removes its lock and socket files from /tmp.
    xvfb_pid=$!
    trap 'kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null' EXIT
    mkdir -p "$root/tmp/bench"
    for ((waited = 0; ; waited++)); do
        [ -s "$root/tmp/xvfb.display" ] && break
        [ "$waited" -lt 300 ] || fail "Xvfb did not start: $(cat "$root/tmp/xvfb.out")"
        sleep 0.1
    done
    display=":$(head -n 1 "$root/tmp/xvfb.display")"
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" \
        /bin/sh -c 'cd /tmp/bench && exec /usr/bin/tovra-bench' >"$root/tmp/bench.out" 2>&1 &
    bench_pid=$!
    # At its start the window downloads the catalogue; its request log shows the answer.
    for ((waited = 0; ; waited++)); do
        grep -qs '<scenario>' "$root"/tmp/bench/*.log && break
        kill -0 "$bench_pid" 2>/dev/null || { cat "$root/tmp/bench.out" >&2; fail "the window ended at its start"; }
        [ "$waited" -lt 600 ] || { cat "$root/tmp/bench.out" >&2; fail "the window did not load the catalogue"; }
        sleep 0.1
    done
    sleep 2
    kill -0 "$bench_pid" 2>/dev/null || { cat "$root/tmp/bench.out" >&2; fail "the window did not keep running"; }
    kill -TERM "$bench_pid"
    wait "$bench_pid" || true
    if [ -s "$root/tmp/bench.out" ]; then
        echo "the window said:"
        cat "$root/tmp/bench.out"
    fi

    kill -TERM "$sandbox_pid"
    status=0
    wait "$sandbox_pid" || status=$?
    [ "$status" -eq 0 ] || fail "the sandbox exited $status when stopped: $(cat "$root/tmp/sandbox.out")"

    step "purge"
    mapfile -t owned < <(in_root dpkg-query -L tovra-bench)
    [ "${#owned[@]}" -gt 0 ] || fail "dpkg lists no file of tovra-bench"
    in_root apt-get purge -y -q -o Dpkg::Use-Pty=0 tovra-bench >/dev/null || fail "apt-get purge failed"
    left=()
    for path in "${owned[@]}"; do
        [ -e "$root$path" ] || [ -L "$root$path" ] || continue
        # Folders such as /usr/bin stay for the packages that share them.
        if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1; then
            continue
        fi
        left+=("$path")
    done
    [ ! -e "$root/$programdir" ] || left+=("/$programdir")
    [ "${#left[@]}" -eq 0 ] || fail "the purge left behind: ${left[*]}"
    echo "nothing of the package is left"
    exit 0
fi

build=${1:?usage: $0 BUILD_DIR}
build=$(cd "$build" && pwd)
[ "$(id -u)" -eq 0 ] || fail "the test makes a Debian root with debootstrap and chroot, which needs root"

packages=("$build"/packages/tovra-bench_*.deb)
[ -f "${packages[0]}" ] || fail "no package in $build/packages: run ./bench.sh package first"
[ "${#packages[@]}" -eq 1 ] || fail "more than one package in $build/packages"
package=${packages[0]}
work="$build/install-test"
mkdir -p "$work"

# The runner is checked whenever the package holds it; a source tree that builds it must package it, so that
# the runner's checks below cannot be skipped unnoticed.
if [ -e "$here/../../runner/CMakeLists.txt" ]; then
    # Read whole: grep -q would stop reading early and break dpkg-deb's pipe.
    contents=$(dpkg-deb --contents "$package")
    grep -q '\./usr/bin/tovra-run ' <<<"$contents" || fail "the package lacks tovra-run"
fi

step "the package's control fields"
dpkg-deb --field "$package" Package Version Architecture Depends Recommends
# The package names alone, one a line, without their versions.
depends=$(dpkg-deb --field "$package" Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
for needed in libc6 libstdc++6 libcurl4 libssl3 libqt6widgets6 libqt6gui6; do
    grep -qxF "$needed" <<<"$depends" || fail "the package does not depend on $needed"
done

step "cmake --install lays out the same tree under another prefix"
prefix="$work/prefix"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
# Files and links, relative to the prefix; the folders follow from them.
diff -u <(dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | sort) \
    <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) ||
    fail "the package and cmake --install lay out different trees"
for link in "$prefix"/bin/*; do
    target=$(readlink "$link") || fail "$link is not a link"
    [ "${target#/}" = "$target" ] || fail "$link links to the absolute path $target"
    [ -x "$(readlink -f "$link")" ] || fail "$link leads to no program"
done
"$prefix/bin/tovra-sandbox" --help >/dev/null || fail "tovra-sandbox --help through the prefix's link failed"
desktop-file-validate "$prefix/share/applications/tovra-bench.desktop" || fail "the desktop entry is not valid"
for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

step "a clean Debian root"
clean="$work/clean-root"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
if [ ! -e "$clean/.complete" ]; then
    # The archive this machine's apt uses: the first Debian source it lists.
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ { print $2; exit }')
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print ($2 ~ /^\[/ ? $3 : $2); exit }' /etc/apt/sources.list 2>/dev/null)
    [ -n "$mirror" ] || fail "cannot tell the Debian archive from this machine's apt sources"
    rm -rf --one-file-system "$clean"
    debootstrap --variant=minbase "$codename" "$clean" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap failed (log: $work/debootstrap.log)"; }
    touch "$clean/.complete"
fi
root="$work/root"
# The root's /proc is mounted only inside the namespaces below, so a root left by an interrupted run has none.
rm -rf --one-file-system "$root"
cp -a "$clean" "$root"
rm -f "$root/.complete"
# The root reaches the archive as this machine does (its sources and its apt settings).
rm -f "$root/etc/apt/sources.list"
cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
cp /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
cp /etc/apt/apt.conf.d/* "$root/etc/apt/apt.conf.d/" 2>/dev/null || true
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The package where the install page's line looks for it, in a checkout's build folder.
mkdir -p "$root/srv/tovra-bench/build/packages"
cp "$package" "$root/srv/tovra-bench/build/packages/"

# The install page's line for root (docs/install.md), as written (a user's line is the same behind sudo).
install_line=$(grep -m 1 '^apt install \./build/packages/' "$here/../../docs/install.md" | sed 's/ *#.*//') ||
    fail "docs/install.md has no install line for root (apt install ./build/packages/...)"
step "$install_line"
# Without recommended packages: what the package depends on alone must be enough. The line asks before it
# installs the libraries, and is answered yes.
echo 'APT::Install-Recommends "false";' >"$root/etc/apt/apt.conf.d/99no-recommends"
unshare --mount /bin/sh -ec '
    mount -t proc proc "$1/proc"
    chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        sh -ec "apt-get update -q && cd /srv/tovra-bench && yes | $2"
' sh "$root" "$install_line" >"$work/apt.log" 2>&1 ||
    { tail -n 30 "$work/apt.log" >&2; fail "the package did not install (log: $work/apt.log)"; }
grep -E '^(Setting up|The following NEW)' "$work/apt.log" | tail -n 3 || true

unshare --mount --net --pid --fork "$self" --installed "$root"

rm -rf --one-file-system "$root" "$prefix"
echo "install test: passed"
