# Steps of the test scripts that start programs and wait for what they do
# (x11_steps.sh adds those on an X server). Sourced by the scripts, which
# run under errexit (set -euo pipefail).
#
# A test waits for events (a window shown or gone, a colour on the screen,
# a line in a log, a process ended), never for a fixed time, and each wait
# gives up after QUENZ_TEST_WAIT seconds (120 when unset): the one bound the
# suite's waits share, far above what any step takes on a loaded two-core
# machine, so only a fault reaches it.
#
# Each step goes into a log with its time, exit status and duration. When a
# test fails (test_fail, a wait that gives up, any command failing under
# errexit) it prints why, that log, the standard error and output of the
# programs it started, and, on an X server of its own (x11_steps.sh), the
# path of a picture of the screen taken at that moment. The picture, and
# those the test asked to keep, stay in QUENZ_TEST_SCREENSHOTS (CMake
# points it at the build's Testing/screenshots; else the directory the test
# started in). A failure in CI is thus understood from its output alone.
#
#   steps_begin NAME DIR         the log and the programs' output go to DIR;
#                                NAME names the pictures
#   program_start NAME CMD...    CMD in the background: DIR/NAME.out, .err
#   program_end NAME             waits for its end: $program_status
#   wait_for WHAT CHECK...       until CHECK succeeds, or the test fails
#   wait_until WHAT CHECK...     the same, false instead of failing
#   keep_on_failure FILE...      pictures to keep if the test fails
#   show_on_failure DIR...       logs (the files in DIR) the report prints
#   test_fail WHY...             the report, exit status 1

wait_bound=${QUENZ_TEST_WAIT:-120}
case $wait_bound in
'' | *[!0-9]* | 0)
    echo "QUENZ_TEST_WAIT is a whole number of seconds, not \"$wait_bound\"" >&2
    exit 2
    ;;
esac
steps_screenshots=${QUENZ_TEST_SCREENSHOTS:-$PWD}
_steps_name=test _steps_dir= _steps_main=$BASHPID _steps_t0=0
_steps_programs=()
_steps_kept=()
_steps_shown=()
declare -A _steps_pid=() _steps_started=() _steps_status=()

# Microseconds since the epoch; seconds with tenths of a microsecond count.
_steps_now() {
    local t=${EPOCHREALTIME//[!0-9]/}
    echo $((10#$t))
}
_steps_seconds() { echo "$(($1 / 1000000)).$(($1 / 100000 % 10))"; }

# steps_log TEXT...: a line of the log, with the time since steps_begin.
steps_log() {
    [ -n "$_steps_dir" ] || return 0
    printf '%7s s  %s\n' "$(_steps_seconds $(($(_steps_now) - _steps_t0)))" "$*" >>"$_steps_dir/steps.log"
}

steps_begin() {
    _steps_name=$1 _steps_dir=$2 _steps_main=$BASHPID
    _steps_t0=$(_steps_now)
    : >"$_steps_dir/steps.log"
    # Functions and command substitutions fail the test too.
    set -E
    trap '_steps_command_failed $? "$BASH_COMMAND" $LINENO' ERR
    # Before the script's own exit trap (which may remove DIR): end what
    # was started here.
    local previous
    previous=$(trap -p EXIT)
    if [ -n "$previous" ]; then
        eval "set -- $previous"
        trap "_steps_end; $3" EXIT
    else
        trap _steps_end EXIT
    fi
}

_steps_command_failed() {
    test_fail "line $3: \"$2\" ended with status $1"
}

_steps_end() {
    local status=$? name pid
    # A passing test's steps too, with their times (CTest keeps them in
    # Testing/Temporary/LastTest.log).
    if [ "$status" = 0 ] && [ -s "$_steps_dir/steps.log" ]; then
        echo "steps (seconds since the test began):"
        cat "$_steps_dir/steps.log"
    fi
    for name in "${_steps_programs[@]}"; do
        pid=${_steps_pid[$name]}
        if [ -z "${_steps_status[$name]:-}" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; fi
    done
    if [ -n "${_steps_pid[xvfb]:-}" ]; then wait "${_steps_pid[xvfb]}" 2>/dev/null || true; fi
}

# step WHAT CMD...: runs CMD and logs its exit status and time; its status.
step() {
    local what=$1 start status=0
    shift
    start=$(_steps_now)
    "$@" || status=$?
    steps_log "$what: exit $status after $(_steps_seconds $(($(_steps_now) - start))) s"
    return $status
}

# A check says on standard error what it saw; the last one's words go into
# the log when a wait gives up.
wait_until() {
    local what=$1 start now said=/dev/null
    shift
    [ -z "$_steps_dir" ] || said=$_steps_dir/check.err
    start=$(_steps_now)
    while :; do
        if "$@" 2>"$said"; then
            steps_log "$what: after $(_steps_seconds $(($(_steps_now) - start))) s"
            return 0
        fi
        now=$(_steps_now)
        if ((now - start >= wait_bound * 1000000)); then
            steps_log "$what: not within $wait_bound s${said:+$(_steps_said "$said")}"
            return 1
        fi
        sleep 0.1
    done
}

# "; last seen: ..." with the last lines a check wrote, if any.
_steps_said() {
    [ -s "$1" ] || return 0
    printf '; last seen: %s' "$(tail -n 5 "$1" | tr '\n' ' ' | sed 's/ *$//')"
}

wait_for() {
    wait_until "$@" || test_fail "$1: not within $wait_bound s"
}

program_start() {
    local name=$1
    shift
    "$@" >"$_steps_dir/$name.out" 2>"$_steps_dir/$name.err" &
    _steps_pid[$name]=$!
    _steps_started[$name]=$(_steps_now)
    unset "_steps_status[$name]"
    _steps_programs+=("$name")
    steps_log "$name started (process $!): ${1##*/} ${*:2}"
}

program_pid() { echo "${_steps_pid[$1]}"; }

_steps_ended() { ! kill -0 "$1" 2>/dev/null; }

program_end() {
    local name=$1 pid=${_steps_pid[$1]}
    wait_for "$name ended" _steps_ended "$pid"
    program_status=0
    wait "$pid" || program_status=$?
    _steps_status[$name]=$program_status
    steps_log "$name: exit $program_status, $(_steps_seconds $(($(_steps_now) - _steps_started[$name]))) s after its start"
}

# _steps_reap NAME: the exit status of a program that ended unawaited,
# with its time.
_steps_reap() {
    local name=$1 pid=${_steps_pid[$1]} status=0
    [ -z "${_steps_status[$name]:-}" ] || return 0
    ! kill -0 "$pid" 2>/dev/null || return 0
    wait "$pid" 2>/dev/null || status=$?
    _steps_status[$name]=$status
    steps_log "$name had ended: exit $status (seen $(_steps_seconds $(($(_steps_now) - _steps_started[$name]))) s after its start)"
}

keep_on_failure() { _steps_kept+=("$@"); }
show_on_failure() { _steps_shown+=("$@"); }

# The last lines of each file in the directories show_on_failure named.
_steps_logs() {
    local dir file
    for dir in "${_steps_shown[@]}"; do
        for file in "$dir"/*; do
            [ -f "$file" ] && [ -s "$file" ] || continue
            echo "$file, its last 40 lines:"
            tail -n 40 "$file" | sed 's/\x1b\[[0-9;]*m//g; s/^/  | /' | cut -c1-300
        done
    done
}

test_fail() {
    trap - ERR
    set +e
    if [ "$BASHPID" != "$_steps_main" ]; then
        # In a command substitution: the script reports when it sees the
        # substitution fail.
        [ -z "$_steps_dir" ] || echo "$*" >>"$_steps_dir/why"
        exit 1
    fi
    {
        echo "FAIL $_steps_name: $*"
        if [ -s "$_steps_dir/why" ]; then sed 's/^/  because: /' "$_steps_dir/why"; fi
        if [ -n "$_steps_dir" ]; then
            echo "steps (seconds since the test began):"
            cat "$_steps_dir/steps.log"
            local name status stream file
            for name in "${_steps_programs[@]}"; do
                _steps_reap "$name"
                status=${_steps_status[$name]:-"still running"}
                [[ $status == still* ]] || status="exit $status"
                for stream in error output; do
                    file=$_steps_dir/$name.${stream:0:3}
                    [ -s "$file" ] || continue
                    echo "standard $stream of $name ($status), its last 100 lines:"
                    tail -n 100 "$file" | sed 's/^/  | /'
                done
                [[ $status == still* ]] && _steps_stacks "$name"
            done
            _steps_logs
        fi
        _steps_pictures
    } >&2
    exit 1
}

# _steps_stacks NAME: where the threads of a program still running stand,
# when gdb is at hand (a hang shows its place in the log).
_steps_stacks() {
    local pid=${_steps_pid[$1]}
    command -v gdb >/dev/null || return 0
    [ "$1" != xvfb ] || return 0
    echo "the threads of $1 (process $pid) now:"
    timeout 60 gdb -p "$pid" -batch -nx -ex "set pagination off" -ex "thread apply all bt 30" 2>&1 |
        grep -E '^(Thread|#)' | sed 's/^/  | /' || true
}

# The screen now (of the X server x11_start started) and the pictures the
# test kept, copied where they stay.
_steps_pictures() {
    local stem file
    mkdir -p "$steps_screenshots" || return 0
    stem=$steps_screenshots/$_steps_name-$(date +%Y%m%d-%H%M%S)-$$
    if [ -n "${_steps_pid[xvfb]:-}" ]; then
        if timeout 30 import -window root "$stem-failure.png" 2>/dev/null; then
            echo "the screen at the failure: $stem-failure.png"
        else
            echo "the screen at the failure: no picture (import failed)"
        fi
    fi
    for file in "${_steps_kept[@]}"; do
        [ -s "$file" ] && cp "$file" "$stem-${file##*/}" && echo "kept: $stem-${file##*/}"
    done
}

