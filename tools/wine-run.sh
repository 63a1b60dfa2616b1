#!/bin/sh
# Runs a Windows program under Wine (CMake's crossing emulator for the tests).
# Each clone has its own Wine prefix, and with it its own persistent wineserver (so its
# own named objects, such as the program's single-instance mutex) and its own Xvfb
# display: two clones' runs on one machine never meet. The callers of one clone share them.
#   wine-run.sh PROGRAM.exe ARGS...  run it; the exit code is the program's
#   wine-run.sh --start              set everything up
#   wine-run.sh --stop               end what --start started; with KV_WINE_SESSION set,
#                                    only once no other session of this prefix still runs
# WINEPREFIX set by the caller is used as it is; KV_WINE_SHARED=1 takes the one prefix
# all clones share (~/.cache/quorvast/wine-x64). KV_WINE_DISPLAY=inherit runs on the
# caller's DISPLAY instead of the prefix's own Xvfb.
set -eu
export WINELOADER="${WINELOADER:-/usr/lib/wine/wine64}"
export WINESERVER="${WINESERVER:-/usr/lib/wine/wineserver64}"
if [ -z "${WINEPREFIX:-}" ]; then
    cache="${XDG_CACHE_HOME:-$HOME/.cache}/quorvast"
    if [ "${KV_WINE_SHARED:-0}" = 1 ]; then
        WINEPREFIX="$cache/wine-x64"
    else
        # Keyed on the clone's folder: its name to read, a hash of its path to be unique.
        clone=$(cd "$(dirname -- "$0")/.." && pwd -P)
        WINEPREFIX="$cache/wine-x64-$(basename -- "$clone")-$(printf %s "$clone" | sha1sum | cut -c1-8)"
    fi
fi
export WINEPREFIX
[ "${KV_WINE_DISPLAY:-}" = inherit ] || unset DISPLAY
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine names files on the Unix side in the locale's encoding: without a UTF-8 locale (a bare
# environment has none) a name such as "ä.txt" cannot be made.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
*UTF-8* | *utf8* | *UTF8* | *utf-8*) ;;
*) export LC_ALL=C.UTF-8 ;;
esac
# Sound: the system's ALSA setup, then a default device that drops what it gets, so that
# DirectSound finds an output on a machine without a sound card.
export ALSA_CONFIG_PATH="${ALSA_CONFIG_PATH:-/usr/share/alsa/alsa.conf:$(cd "$(dirname -- "$0")" && pwd)/wine-alsa.conf}"
# No Mono/Gecko prompts; no menu builder, whose own process opens new shortcuts' targets at
# a moment of its choosing and so races the tests that delete them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
session="${KV_WINE_SESSION:-}"
run="$WINEPREFIX.run"
mkdir -p "$run" "$WINEPREFIX"
alive() { [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }
quiet() { "$WINELOADER" "$@" </dev/null >>"$run/setup.log" 2>&1 9>&-; }
mark() { [ -z "$session" ] || echo "$session" >"$run/$1.owner"; }

exec 9>"$run/lock"
flock 9              # children get 9>&- so that none of them keeps the lock

if [ "${1:-}" = "--stop" ]; then
    if [ -n "$session" ]; then
        # Sessions of one prefix (a test run beside a bench run of the same clone) share
        # its display and server: the last one to stop ends what any of them started.
        rm -f "$run/users/$session"
        for user in "$run"/users/*; do
            [ -e "$user" ] || continue
            if alive "$user"; then exit 0; fi
            rm -f "$user"   # its process ended without --stop
        done
    fi
    started() { [ -z "$session" ] || [ -f "$run/$1.owner" ]; }
    if started keepalive && alive "$run/keepalive.pid"; then kill "$(cat "$run/keepalive.pid")" 2>/dev/null || true; fi
    if started server; then "$WINESERVER" -k 9>&- 2>/dev/null || true; rm -f "$run/server.owner"; fi
    if started xvfb; then
        if alive "$run/xvfb.pid"; then kill "$(cat "$run/xvfb.pid")" 2>/dev/null || true; fi
        rm -f "$run/xvfb.pid" "$run/display" "$run/xvfb.owner"
    fi
    rm -f "$run/keepalive.owner"
    exit 0
fi
if [ "${1:-}" = "--start" ] && [ -n "$session" ]; then
    # The session lasts as long as the process that started it (tools/test, tools/bench).
    mkdir -p "$run/users"
    echo "${KV_WINE_SESSION_PID:-$PPID}" >"$run/users/$session"
fi
if [ -z "${DISPLAY:-}" ]; then                    # one Xvfb, in its own session
    if ! alive "$run/xvfb.pid"; then
        rm -f "$run/display"
        setsid Xvfb -displayfd 8 -nolisten tcp -screen 0 1280x1024x24 8>"$run/display" \
            </dev/null >"$run/xvfb.log" 2>&1 9>&- &
        echo $! >"$run/xvfb.pid"
        mark xvfb
        i=0; while [ ! -s "$run/display" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done
        [ -s "$run/display" ] || { echo "wine-run.sh: Xvfb failed, see $run/xvfb.log" >&2; exit 1; }
    fi
    export DISPLAY=":$(cat "$run/display")"
fi
# The prefix's settings; raise the revision when they change so existing prefixes get them.
prefix_rev=2
if [ ! -f "$WINEPREFIX/.tests-ready" ]; then      # first use: make the prefix
    quiet wineboot --init || true
    # No window manager: unmanaged windows, else each DestroyWindow waits 2 s.
    quiet reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
    # A crash prints a backtrace and ends, instead of a dialog that waits forever.
    quiet reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
    "$WINESERVER" -k 9>&- 2>/dev/null || true   # --init leaves a muddled session
    "$WINESERVER" -w 9>&-
    touch "$WINEPREFIX/.tests-ready"
fi
# -p: the server outlives its clients (exit code 2: one runs already). A new one gets
# the system processes started here with no stdio of ours: started by a test, they
# would hold ctest's output pipe open and ctest would wait forever.
if "$WINESERVER" -p </dev/null >/dev/null 2>&1 9>&-; then
    mark server
    quiet wineboot || true
fi
if [ "$(cat "$WINEPREFIX/.tests-rev" 2>/dev/null)" != "$prefix_rev" ]; then
    # Direct3D's command-stream thread busy-polls while it waits for work: with it a
    # client idling at its frame rate burns a core, and every test with a device runs
    # beside a spinning thread. Calls go straight to the renderer instead.
    quiet reg add 'HKCU\Software\Wine\Direct3D' /v csmt /t REG_DWORD /d 0 /f
    echo "$prefix_rev" >"$WINEPREFIX/.tests-rev"
fi
[ "${1:-}" = "--start" ] && exit 0
[ $# -gt 0 ] || { echo "usage: wine-run.sh PROGRAM.exe ARGS... | --start | --stop" >&2; exit 2; }
# A wine_keepalive.exe beside the program keeps the desktop process up between tests.
# It must have started the desktop before any test does (still holding the lock): a
# desktop started by a test keeps that test's output pipe, and ctest waits forever.
ka="$(dirname -- "$1")/wine_keepalive.exe"
if [ -f "$ka" ] && ! alive "$run/keepalive.pid"; then
    rm -f "$run/keepalive.out"
    setsid "$WINELOADER" "$ka" </dev/null >"$run/keepalive.out" 2>&1 9>&- &
    echo $! >"$run/keepalive.pid"
    mark keepalive
    i=0; while ! grep -q ready "$run/keepalive.out" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
fi
exec 9>&-
[ -t 1 ] && exec "$WINELOADER" "$@"
# Not a terminal (CTest): a console host that Wine starts for a console program the test
# runs can outlive it holding our output, and CTest would wait for that pipe until the
# test's time-out. The program writes to a file instead, shown once it has ended.
# A test program that hangs is ended here, before CTest's own limit (cmake/Kv.cmake), so
# that what it wrote (its last "[ RUN ]" line names the test) is still shown.
# KV_WINE_TIMEOUT=S sets the limit for any program.
out=$(mktemp)
limit="${KV_WINE_TIMEOUT:-}"
case " $* " in *" --gtest_"*) limit="${limit:-840}" ;; esac
run_once() {
    code=0
    if [ -n "$limit" ]; then
        timeout -k 15 "$limit" "$WINELOADER" "$@" >"$out" 2>&1 || code=$?
    else
        "$WINELOADER" "$@" >"$out" 2>&1 || code=$?
    fi
}
run_once "$@"
# Under load Wine now and then fails to start a death test's child process (gtest's
# CreateProcessA check, error 1359) before any test has run; that is the platform's, not
# the program's: it gets one more run, and the first one's output stays shown.
if [ "$code" != 0 ] && grep -q 'gtest-death-test.cc.*CreateProcessA' "$out" &&
    grep -q 'last system error 1359' "$out"; then
    cat "$out"
    echo "wine-run.sh: Wine could not start a death test's process (error 1359); running" \
         "$(basename -- "$1") once more" >&2
    run_once "$@"
fi
cat "$out"
if [ -n "$limit" ] && { [ "$code" = 124 ] || [ "$code" = 137 ]; }; then
    echo "wine-run.sh: $(basename -- "$1") did not end within $limit s and was stopped;" \
         "its last line is where it waited" >&2
fi
# A test program ended from outside or by a hard crash leaves no line of its own (what it
# had buffered is lost): its exit code (the low byte under Wine) is the one clue. Other
# programs (tools/run's) keep their own last line.
case " $* " in
*" --gtest_"*)
    [ "$code" = 0 ] ||
        echo "wine-run.sh: $(basename -- "$1") ended with exit code $code, $(wc -c <"$out") bytes of output" >&2 ;;
esac
rm -f "$out"
exit "$code"
