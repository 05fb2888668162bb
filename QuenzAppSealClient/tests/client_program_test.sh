#!/usr/bin/env bash
# The program QuenzAppSealClient as a user runs it.
#
#   client_program_test.sh CLIENT BUILD_DIR offscreen
#     no display: one line on standard error and status 1, not Qt's abort;
#     offscreen with -src-path: the private cache directory and working copy,
#     then SIGTERM or SIGINT: status 0 and no copy left; the client's log
#     file when the configuration enables it; the install step writes the
#     package information file.
#   client_program_test.sh CLIENT BUILD_DIR x11
#     under an X server of its own (Xvfb): the window's title, the blue
#     block of page 1 at 150 % on the screen, SIGTERM: status 0.
# A failure prints the test's steps, the client's output and, under X, a
# picture of the screen (tests/support/x11_steps.sh).
set -euo pipefail
client=$1
build=$2
mode=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cfg"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TMPDIR=$work QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/cfg
printf '[package]\nversion=2.0.1\n' >"$work/pkg.ini"
export QUENZ_SEALCLIENT_PACKAGE_INFO=$work/pkg.ini
cache=$work/QuenzAppSealClient-$(id -u)/cache
. "$(dirname "$0")/../../tests/support/x11_steps.sh"
steps_begin "client_program_$mode" "$work"

fail() { test_fail "client_program_test: $*"; }

gs -q -o "$work/two.pdf" -sDEVICE=pdfwrite -dCompressPages=false -dDEVICEWIDTHPOINTS=595 \
   -dDEVICEHEIGHTPOINTS=842 -dFIXEDMEDIA \
   -c "0 0 1 setrgbcolor 100 500 300 200 rectfill showpage 1 0 0 setrgbcolor 50 50 100 100 rectfill showpage"

# copy_made NAME: whether the client NAME has made its working copy of the
# document; the test fails when it ended first.
copy_made() {
    compgen -G "$cache/*_opfile.cache" >/dev/null && return 0
    kill -0 "$(program_pid "$1")" 2>/dev/null || fail "the client ended before opening the document"
    return 1
}

# Sends a signal to the client NAME and checks the normal end: status 0,
# no copy left.
end_with() {
    local signal=$1 name=$2
    kill "-$signal" "$(program_pid "$name")"
    program_end "$name"
    [ "$program_status" = 0 ] || fail "SIG$signal: exit status $program_status, expected 0"
    [ -d "$cache" ] || fail "the cache directory went away"
    [ -z "$(ls -A "$cache")" ] || fail "SIG$signal: copies left: $(ls -A "$cache")"
}

case $mode in
offscreen)
    # No display at all.
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$client" -src-path="$work/two.pdf" \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = 1 ] || fail "without display: exit status $status, expected 1"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "without display: standard error is not one line: $(cat "$work/err")"
    grep -q '^QuenzAppSealClient: ' "$work/err" || fail "without display: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "without display: standard output: $(cat "$work/out")"

    export QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME=
    # The client's log, switched on for its module in the configuration.
    mkdir "$work/log"
    printf '{"QuenzAppSealClient": {"Enabled": true, "Level": 5, "Path": "%s/"}}\n' "$work/log" \
        >"$work/cfg/AppSealLogConfig.json"
    for signal in TERM INT; do
        # Unknown and malformed arguments are ignored.
        program_start "client-$signal" "$client" -src-path="$work/two.pdf" -dst-path= --unknown=1 -enable-log=1 "" x
        pid=$(program_pid "client-$signal")
        wait_for "the working copy made" copy_made "client-$signal"
        [ "$(stat -c '%a %F' "$cache")" = "700 directory" ] || fail "cache: $(stat -c '%a %F' "$cache")"
        [ "$(stat -c '%a %F' "$(dirname "$cache")")" = "700 directory" ] || fail "$(dirname "$cache") is not private"
        copy=$(compgen -G "$cache/*_opfile.cache")
        [ "$(stat -c '%a %F' "$copy")" = "600 regular file" ] || fail "copy: $(stat -c '%a %F' "$copy")"
        cmp -s "$copy" "$work/two.pdf" || fail "the working copy differs from the document"
        end_with "$signal" "client-$signal"
        log=$work/log/QuenzAppSealClient-$pid"(0).log"
        [ -s "$log" ] || fail "no log file $log: $(ls "$work/log")"
        grep -q "Working copy of $work/two.pdf" "$log" || fail "the log lacks the opening: $(cat "$log")"
        grep -q "quitting" "$log" || fail "the log lacks the end: $(cat "$log")"
    done

    # The install step writes the package information file with the
    # project's version.
    DESTDIR=$work/root cmake --install "$build" --component sealclient >/dev/null
    info=$(find "$work/root" -name sealclient_package.ini)
    [ -n "$info" ] || fail "the install step wrote no sealclient_package.ini"
    case $info in */etc/.QUENZ/package/sealclient_package.ini) ;; *) fail "installed as $info" ;; esac
    version=$(sed -n 's/^project(QuenzSealSuite VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
    [ "$(cat "$info")" = "$(printf '[package]\nversion=%s' "$version")" ] || fail "package info: $(cat "$info")"
    [ -x "$(find "$work/root" -path '*/bin/QuenzAppSealClient')" ] || fail "the program was not installed"
    [ -s "$(find "$work/root" -name THIRD-PARTY.txt)" ] || fail "the licence notes were not installed"
    ;;
x11)
    export QT_QPA_PLATFORMTHEME=
    unset QT_QPA_PLATFORM
    x11_start
    program_start client "$client" -src-path="$work/two.pdf"
    wait_for "the working copy made" copy_made client
    x11_window "the window shown" "two.pdf" >/dev/null
    # Page 1 at 150 %: its blue block drawn.
    wait_for "page 1's blue block on the screen" x11_colour_shown 0000FF 50000
    [ "$(xwininfo -root -tree | grep -c "two.pdf - 岚启电子签章客户端")" = 1 ] || fail "no window titled two.pdf"
    end_with TERM client
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "client_program_test $mode: passed"
