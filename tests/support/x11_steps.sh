# Steps of the tests that drive programs on an X server of their own (Xvfb)
# as a user does, with xdotool, and see the screen with import; sourced by
# the test scripts after steps.sh's own steps, which it brings:
#
#   x11_start                    an Xvfb of the test's own, DISPLAY set
#   x11_window WHAT NAME [OTHER] waits for a window shown; its id
#   x11_act_until WHAT EVERY ACTION CHECK...
#                                an action given again until CHECK holds
#   x11_key WINDOW KEY...        keys typed into a window
#
# A failing test's report (test_fail) then holds a picture of the screen.
. "$(dirname "${BASH_SOURCE[0]}")/steps.sh"

# The seal the test stores hold: a green square (#00A000).
seal_green=00A000

# ---- the X server -------------------------------------------------------

# x11_start: an Xvfb of 1280 x 800 pixels, 24 bits, on a display number it
# picks itself (two servers never share one), for the rest of the script.
# It never resets: a server resets when its last client leaves, and closes
# every connection still in its handshake then. The tests' own short
# clients (xdotool, import) leave all the time while a program under test
# connects, which then found no display now and then on a loaded machine.
x11_start() {
    program_start xvfb Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$_steps_dir/display"
    wait_for "the X server up" grep -q '^[0-9][0-9]*$' "$_steps_dir/display"
    export DISPLAY=:$(cat "$_steps_dir/display")
    unset XAUTHORITY WAYLAND_DISPLAY
}

# x11_shown NAME [OTHER]: the id of a window shown whose name matches the
# regular expression NAME, other than OTHER; false when there is none.
x11_shown() {
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-none}" | head -n 1) || true
    if [ -z "$id" ]; then
        echo "windows shown: $(x11_window_names)" >&2
        return 1
    fi
    echo "$id"
}

# The names of the windows shown, quoted, or "none".
x11_window_names() {
    local id names=
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        names+="\"$(xdotool getwindowname "$id" 2>/dev/null)\" "
    done
    echo "${names:-none}"
}

# x11_window WHAT NAME [OTHER]: waits for x11_shown NAME [OTHER]; the id.
x11_window() {
    local what=$1
    shift
    wait_for "$what" x11_shown "$@"
}

# x11_key WINDOW KEY...: KEYs typed into WINDOW as a user types them: the
# window given the focus, then each key pressed and released through the
# server's test extension. (`xdotool key --window` sends a release to the
# window itself once it has lost the focus: a key that closes its window
# stayed held down, and its repeats closed the next window at once.)
x11_key() {
    local id=$1
    shift
    xdotool windowfocus "$id" && xdotool key "$@"
}

# x11_gone ID: whether window ID is no longer shown.
x11_gone() {
    if xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; then
        echo "window $1 still shown: \"$(xdotool getwindowname "$1" 2>/dev/null)\"" >&2
        return 1
    fi
}

# x11_grab FILE: the screen.
x11_grab() { import -window root "$1"; }

# x11_colour_at X Y RRGGBB: whether the screen shows that colour (hex,
# capitals) at X, Y.
x11_colour_at() {
    local seen
    x11_grab "$_steps_dir/now.png" || return 1
    seen=$(convert "$_steps_dir/now.png" -format "%[hex:p{$1,$2}]" info:)
    [ "$seen" = "$3" ] && return 0
    echo "$seen at ($1,$2) on the screen, not $3" >&2
    return 1
}

# x11_colour_in WINDOW X Y RRGGBB: the same at X, Y in window WINDOW.
x11_colour_in() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    x11_colour_at $((X + $2)) $((Y + $3)) "$4"
}

# colour_count FILE RRGGBB: the pixels of that colour in picture FILE.
colour_count() {
    convert "$1" -fill black +opaque "#$2" -fill white -opaque "#$2" -format '%[fx:int(mean*w*h+0.5)]' info:
}

# x11_colour_shown RRGGBB COUNT: whether the screen holds at least COUNT
# pixels of that colour.
x11_colour_shown() {
    local count
    x11_grab "$_steps_dir/now.png" || return 1
    count=$(colour_count "$_steps_dir/now.png" "$1")
    [ "$count" -ge "$2" ] && return 0
    echo "$count pixels of $1 on the screen, fewer than $2" >&2
    return 1
}

# x11_act_until WHAT EVERY ACTION CHECK...: gives ACTION (a command line)
# and waits for CHECK, giving ACTION again each EVERY seconds while CHECK
# fails: an answer a window took too early to see is given once more. The
# standard output of CHECK's success.
x11_act_until() {
    local what=$1 every=$2 action=$3 start now acted=0 given=0
    shift 3
    start=$(_steps_now)
    while :; do
        now=$(_steps_now)
        if ((given == 0 || now - acted >= every * 1000000)); then
            eval "$action" >/dev/null 2>&1 || true
            acted=$now given=$((given + 1))
        fi
        if "$@" 2>"$_steps_dir/check.err"; then
            steps_log "$what: after $(_steps_seconds $(($(_steps_now) - start))) s, given $given time(s)"
            return 0
        fi
        if ((now - start >= wait_bound * 1000000)); then
            steps_log "$what: not within $wait_bound s, given $given time(s)$(_steps_said "$_steps_dir/check.err")"
            test_fail "$what: not within $wait_bound s"
        fi
        sleep 0.1
    done
}

# ---- the desktop client's steps (the window's fixed layout at 1280 x 800) --

# verified LOG COUNT: whether the program has reported COUNT ends of a
# verification on its standard output (LOG).
verified() {
    [ "$(grep -c '^verifyAllDoc_end_callback$' "$1" || true)" -ge "$2" ]
}

# seal_with_first_seal WINDOW LOG: once the document in WINDOW is
# verified, the seal action, the chooser's first seal and OK, and a click
# on page 1 (550,400 in the window) once the seal follows the pointer.
seal_with_first_seal() {
    local window=$1 log=$2 chooser
    wait_for "the document verified" verified "$log" 1
    # The action takes clicks once the verification's end has reached the
    # window; while the chooser is up, the window takes none.
    chooser=$(x11_act_until "the chooser shown" 5 "xdotool mousemove --window $window 700 75 click 1" \
        x11_shown "选择印章")
    # The first seal's tile, at (272,365) in the chooser, is drawn once the
    # chooser has listed the devices.
    wait_for "the chooser's first seal drawn" x11_colour_in "$chooser" 272 365 "$seal_green"
    step "the first seal clicked" xdotool mousemove --window "$chooser" 272 365 click 1
    x11_act_until "the chooser closed by OK" 10 "xdotool mousemove --window $chooser 360 496 click 1" \
        x11_gone "$chooser"
    # The seal is drawn under the pointer once the view places it.
    x11_act_until "the seal under the pointer" 2 \
        "xdotool mousemove --window $window 551 400 mousemove --window $window 550 400" \
        x11_colour_at_pointer "$seal_green"
    step "the page clicked" xdotool click 1
}

# x11_colour_at_pointer RRGGBB: whether the screen shows that colour under
# the pointer.
x11_colour_at_pointer() {
    local X Y SCREEN WINDOW
    eval "$(xdotool getmouselocation --shell)"
    x11_colour_at "$X" "$Y" "$1"
}

# x11_message_answered TITLE: presses Return in the shown window named
# TITLE (a message box's OK) until it has gone.
x11_message_answered() {
    local box
    box=$(x11_window "the message \"$1\" shown" "^$1\$")
    x11_act_until "the message \"$1\" answered" 10 "x11_key $box Return" x11_gone "$box"
}
