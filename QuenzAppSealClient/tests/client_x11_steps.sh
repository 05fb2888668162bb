# Steps of the desktop client on an X server, shared by the tests that
# drive it with xdotool as a user does (sourced by their screen scripts).
# Positions are those of the window's fixed layout on a 1280 x 800 screen.

# verified LOG COUNT: waits until the program has reported COUNT ends of a
# verification on its standard output (LOG); 1 after a minute without.
verified() {
    local log=$1 count=$2
    for _ in $(seq 600); do
        [ "$(grep -c '^verifyAllDoc_end_callback$' "$log" || true)" -ge "$count" ] && return 0
        sleep 0.1
    done
    echo "verification $count did not end" >&2
    return 1
}

# seal_with_first_seal WINDOW LOG: once the document in WINDOW is
# verified, the seal action, the chooser's first seal and OK, and a click
# on page 1 (550,400 in the window).
seal_with_first_seal() {
    local window=$1 log=$2 chooser
    verified "$log" 1
    sleep 1
    xdotool mousemove --window "$window" 700 75 click 1
    chooser=$(timeout 30 xdotool search --sync --onlyvisible --name "选择印章" | head -n 1)
    sleep 1  # the chooser lists the certificates and selects the first
    xdotool mousemove --window "$chooser" 272 365 click 1
    sleep 0.5
    xdotool mousemove --window "$chooser" 360 496 click 1
    sleep 1
    xdotool mousemove --window "$window" 550 400
    sleep 0.5
    xdotool click 1
}
