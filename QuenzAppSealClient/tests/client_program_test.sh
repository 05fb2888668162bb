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
#     under Xvfb: the window's title, the blue block of page 1 at 150 % on
#     the screen, SIGTERM: status 0.
set -euo pipefail
client=$1
build=$2
mode=$3
if [ "$mode" = x11-screen ]; then
    work=$4
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/cfg"
fi
export LANG=C.UTF-8 TMPDIR=$work QUENZ_SEALCLIENT_INSTALL_PREFIX=$work/cfg
printf '[package]\nversion=2.0.1\n' >"$work/pkg.ini"
export QUENZ_SEALCLIENT_PACKAGE_INFO=$work/pkg.ini
cache=$work/QuenzAppSealClient-$(id -u)/cache

fail() { echo "client_program_test: $*" >&2; exit 1; }

[ "$mode" = x11-screen ] || gs -q -o "$work/two.pdf" -sDEVICE=pdfwrite -dCompressPages=false -dDEVICEWIDTHPOINTS=595 \
   -dDEVICEHEIGHTPOINTS=842 -dFIXEDMEDIA \
   -c "0 0 1 setrgbcolor 100 500 300 200 rectfill showpage 1 0 0 setrgbcolor 50 50 100 100 rectfill showpage"

# Waits up to 30 s for the working copy of the document; fails when the
# client ends first.
wait_for_copy() {
    local pid=$1
    for _ in $(seq 300); do
        compgen -G "$cache/*_opfile.cache" >/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || fail "the client ended before opening the document"
        sleep 0.1
    done
    fail "no working copy after 30 s"
}

# Sends a signal and checks the normal end: status 0, no copy left.
end_with() {
    local signal=$1 pid=$2
    kill "-$signal" "$pid"
    local status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "SIG$signal: exit status $status, expected 0"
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
        "$client" -src-path="$work/two.pdf" -dst-path= --unknown=1 -enable-log=1 "" x &
        pid=$!
        wait_for_copy "$pid"
        [ "$(stat -c '%a %F' "$cache")" = "700 directory" ] || fail "cache: $(stat -c '%a %F' "$cache")"
        [ "$(stat -c '%a %F' "$(dirname "$cache")")" = "700 directory" ] || fail "$(dirname "$cache") is not private"
        copy=$(compgen -G "$cache/*_opfile.cache")
        [ "$(stat -c '%a %F' "$copy")" = "600 regular file" ] || fail "copy: $(stat -c '%a %F' "$copy")"
        cmp -s "$copy" "$work/two.pdf" || fail "the working copy differs from the document"
        end_with "$signal" "$pid"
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
    xvfb-run -a -s '-screen 0 1280x800x24' bash "$0" "$client" "$build" x11-screen "$work"
    blue=$(convert "$work/client.png" -fill black +opaque '#0000FF' -fill white -opaque '#0000FF' \
           -format '%[fx:int(mean*w*h+0.5)]' info:)
    [ "$blue" -gt 50000 ] || fail "only $blue blue pixels on the screen"
    ;;
x11-screen)
    # Inside xvfb-run, in the x11 run's directory (argument 4).
    "$client" -src-path="$work/two.pdf" &
    pid=$!
    wait_for_copy "$pid"
    xdotool search --sync --onlyvisible --name "two.pdf" >/dev/null
    sleep 2
    [ "$(xwininfo -root -tree | grep -c "two.pdf - 岚启电子签章客户端")" = 1 ] || fail "no window titled two.pdf"
    import -window root "$work/client.png"
    end_with TERM "$pid"
    exit 0
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "client_program_test $mode: passed"
