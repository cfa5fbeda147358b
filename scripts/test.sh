#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests, and runs the whole suite under a
# virtual display and a private D-Bus session. The build includes the portable core cross-built
# for Windows; its unit tests run under Wine as tests of the suite (windows.*), and the last
# line says how many ran there.
#
#   bash scripts/test.sh [ctest arguments...]
#   bash scripts/test.sh --sanitize [ctest arguments...]
#       builds in build-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer (float
#       to integer overflow included, which the "undefined" set leaves out) and runs the unit
#       and integration tests; any report fails the test that caused it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/flavour.sh"
start_where_root_is_a_mount_point "$here/test.sh" "$@"
sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
    sanitize=1
    shift
fi
if [ "$sanitize" = 1 ]; then
    build="$repo_root/build-sanitize"
else
    build="$repo_root/build-test"
fi
bash "$here/install-deps.sh" --windows-deps "$build/windows-deps"

if [ "$sanitize" = 1 ]; then
    flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all"
    flags="$flags -fno-omit-frame-pointer"
    prepare_flavour "$build"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=Debug -DVQ_BUILD_BENCH=OFF \
        "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_C_FLAGS=$flags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags"
    # Leaks are not reported: the toolkit libraries keep their one-time allocations to the end.
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:allocator_may_return_null=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    set -- -L "unit|integration" "$@"
else
    prepare_flavour "$build"
    # Warnings fail this build; it also builds the fuzz targets (tests/fuzz/), without running them.
    configure_and_build "$build" -DVQ_WARNINGS_AS_ERRORS=ON
fi

export WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
export VQ_TEST_BUILD_DIR="$build"
cd "$build"
# Written again by this run's Wine tests, if it runs them.
wine_summary="$build/tests/windows/wine/summary.txt"
rm -f "$wine_summary"
status=0
xvfb-run -a -s "-screen 0 1920x1200x24" \
    dbus-run-session -- ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
if [ -f "$wine_summary" ]; then
    cat "$wine_summary"
fi
exit "$status"
