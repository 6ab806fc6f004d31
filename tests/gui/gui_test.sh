#!/usr/bin/env bash
# One scenario of the window tests: the real program under Wine, driven by
# keys and clicks (xdotool) and read from outside (olvdriver.exe, bellwatch,
# screenshots).   bash gui_test.sh SCENARIO
# Needs the session of scripts/wine-session.sh and, from CTest: OLV_APP,
# OLV_DRIVER, OLV_BELLWATCH, OLV_ARTIFACTS. Exit code 77: the scenario cannot
# run on this system (skipped).
set -uo pipefail

scenario=${1:?scenario}
for variable in OLV_APP OLV_DRIVER OLV_BELLWATCH OLV_ARTIFACTS WINEPREFIX DISPLAY; do
    if [ -z "${!variable:-}" ]; then
        echo "gui_test: $variable is not set; run the tests with scripts/test.sh" >&2
        exit 2
    fi
done
mkdir -p "$OLV_ARTIFACTS"
WORK=$(mktemp -d /tmp/olvgui.XXXXXX)
APP_PID=
BELL_PID=
APP_EXITED=
# Other processes a scenario started, and what it must undo at the end.
EXTRA_PIDS=()
AT_EXIT=()

cleanup() {
    local pid hook
    for pid in "$APP_PID" "${EXTRA_PIDS[@]}"; do
        [ -n "$pid" ] || continue
        if [ "$pid" == "$APP_PID" ] && [ -n "$APP_EXITED" ]; then continue; fi
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    for hook in "${AT_EXIT[@]}"; do eval "$hook"; done
    if [ -n "$BELL_PID" ]; then kill "$BELL_PID" 2>/dev/null; fi
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    if [ -s "$WORK/last.out" ]; then
        echo "--- last look at the windows:"
        cat "$WORK/last.out"
    fi
    exit 1
}
pass() { echo "ok: $*"; }

expect_eq() {  # what actual expected
    [ "$2" == "$3" ] || fail "$1: expected '$3', got '$2'"
    pass "$1 = '$3'"
}

# ------------------------------------------------------------ the windows

# Runs the driver; its output goes to a file first (never read Wine through
# a pipe), then, without the CRs of Windows line ends, to stdout. A wait
# that fails says "timeout:" after its time; a driver that ends without a
# verdict failed itself (Wine, or a window read as it closed; seen once in
# CI), which tells nothing of the program: said on stderr and run again.
drv() {
    local rc attempt tries=1
    case $1 in wait | gone | expect) tries=3 ;; esac
    for attempt in $(seq "$tries"); do
        wine "$OLV_DRIVER" "$@" >"$WORK/driver.out" 2>"$WORK/driver.err"
        rc=$?
        tr -d '\r' <"$WORK/driver.out" >"$WORK/last.out"
        if [ "$tries" = 1 ] || [ $rc = 0 ] || grep -aq '^timeout:' "$WORK/last.out"; then break; fi
        echo "note: the driver ($*) ended with $rc and no verdict, try $attempt: $(head -c 400 "$WORK/driver.err")" >&2
    done
    cat "$WORK/last.out"
    return $rc
}

# Looks at a window and keeps what was seen in LOOK.
look() {  # window [timeout_ms]
    LOOK=$(drv wait "$1" "${2:-10000}") || fail "no window '$1'"
}
# A value from LOOK: `field window KEY` or `field NAME KEY` for a control.
field() {
    local line
    if [ "$1" == window ]; then
        line=$(grep -a -m1 '^window ' <<<"$LOOK")
    else
        line=$(grep -a -m1 "^control name=$1 " <<<"$LOOK")
    fi
    [ -n "$line" ] || fail "no '$1' in the window"
    if [ "$2" == text ]; then
        printf '%s' "${line#* text=}"
    else
        line=${line%% text=*}
        sed -nE "s/.* $2=([^ ]*).*/\1/p" <<<"$line"
    fi
}
# The control's text, once it shows the expected one (or the time is up).
expect_text() {  # window name text [what]
    drv expect "$1" "$2" "$3" 5000 >/dev/null || fail "${4:-$2 text}: expected '$3'; got '$(grep -a -m1 "^control name=$2 " "$WORK/last.out" | sed 's/.* text=//')'"
    LOOK=$(cat "$WORK/last.out")
    pass "${4:-$2 text} = '$3'"
}
expect_gone() {  # window [timeout_ms]
    drv gone "$1" "${2:-5000}" >/dev/null || fail "window '$1' did not close"
    pass "window '$1' closed"
}
# The window is still there after the program had time to act on input.
expect_stays() {  # window
    if drv gone "$1" 1000 >/dev/null; then fail "window '$1' closed"; fi
    pass "window '$1' stays"
}
focused() { grep -a '^control ' <<<"$LOOK" | grep ' focus=1 ' | sed -E 's/^control name=([^ ]+) .*/\1/'; }

# Screen point in the middle of a control of LOOK, or at an offset into it.
point_of() {  # name [dx dy]
    local cx cy x y w h
    cx=$(field window clientx); cy=$(field window clienty)
    x=$(field "$1" x); y=$(field "$1" y); w=$(field "$1" w); h=$(field "$1" h)
    echo "$((cx + x + ${2:-$((w / 2))})) $((cy + y + ${3:-$((h / 2))}))"
}
click() {  # name [dx dy]
    # shellcheck disable=SC2046
    xdotool mousemove $(point_of "$@") click 1
}
keys() { xdotool key --delay 40 "$@"; }
typed() { xdotool type --delay 40 -- "$1"; }

# Saves the window of LOOK as an artefact; prints the file.
screenshot() {  # name
    local file="$OLV_ARTIFACTS/$1.png"
    import -window root -crop "$(field window w)x$(field window h)+$(field window x)+$(field window y)" +repage \
        "$file" || fail "screenshot $1"
    echo "$file"
}
# Mean of red minus blue over a square of a screenshot, -1 to 1: an
# information icon is blue, a warning icon yellow, an error icon red.
red_minus_blue() {  # file x y size
    convert "$1" -crop "$4x$4+$2+$3" +repage -format '%[fx:mean.r-mean.b]' info:
}
# red_minus_blue over the 32 x 32 icon of the box in LOOK, in the screenshot.
icon_tint() {  # file control
    red_minus_blue "$1" $(($(field window clientx) - $(field window x) + $(field "$2" x))) \
        $(($(field window clienty) - $(field window y) + $(field "$2" y))) 32
}
# Both fields' arrow buttons show their arrows (the button text colour,
# black) in the screenshot of the window in LOOK.
expect_arrows_drawn() {  # file what
    local name bx by dark
    for name in IncX.TSpinButton IncY.TSpinButton; do
        bx=$(($(field window clientx) - $(field window x) + $(field $name x)))
        by=$(($(field window clienty) - $(field window y) + $(field $name y)))
        dark=$(convert "$1" -crop "$(field $name w)x$(field $name h)+$bx+$by" +repage -fx 'r+g+b==0' \
            -format '%[fx:round(mean*w*h)]' info:)
        [ "$dark" -ge 6 ] || fail "$2: the arrows of $name are not drawn ($dark black pixels)"
    done
    pass "$2: the arrows of both fields drawn"
}
pixel() {  # file x y -> rrggbb
    convert "$1" -format "%[hex:p{$2,$3}]" info: | tr 'A-F' 'a-f' | cut -c1-6
}

# ------------------------------------------------------------ the program

start_app() {  # [exe [argument...]]
    local exe=${1:-$OLV_APP}
    [ $# -eq 0 ] || shift
    wine "$exe" "$@" >"$WORK/app.out" 2>&1 &
    APP_PID=$!
    APP_EXITED=
    look 'TForm1|Olvastra' 30000
    xdotool search --name '^Olvastra$' windowfocus >/dev/null 2>&1
}
# Waits for the program to end and checks its exit code.
expect_exit() {  # code
    local waited=0
    while kill -0 "$APP_PID" 2>/dev/null; do
        [ $waited -lt 100 ] || fail "the program did not end"
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$APP_PID"
    local code=$?
    APP_EXITED=1
    expect_eq "exit code" "$code" "$1"
}

start_bellwatch() {
    "$OLV_BELLWATCH" >"$WORK/bells" 2>&1 &
    BELL_PID=$!
    for _ in $(seq 50); do grep -q ready "$WORK/bells" && return; sleep 0.1; done
    fail "bellwatch did not start"
}
bells() { grep -c '^bell' "$WORK/bells"; }
# Waits until the bell count reaches `count`, then checks it is not more.
expect_bells() {  # count what
    for _ in $(seq 30); do [ "$(bells)" -ge "$1" ] && break; sleep 0.1; done
    expect_eq "$2: beeps so far" "$(bells)" "$1"
}

winpath() {  # /linux/path -> Z:\linux\path
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
}

# ------------------------------------------------------------ scenarios

scenario_start_window() {
    start_app
    local shot
    shot=$(screenshot window)
    expect_eq "caption" "$(field window text)" "Olvastra"
    expect_eq "client area" "$(field window clientw)x$(field window clienth)" "300x195"
    local width height screen_w screen_h
    width=$(field window w); height=$(field window h)
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    expect_eq "centred on the screen" "$(field window x),$(field window y)" \
        "$(((screen_w - width) / 2)),$(((screen_h - height) / 2))"
    local style exstyle
    style=$(field window style); exstyle=$(field window exstyle)
    expect_eq "caption bar and close box" "$((style & 0x00C80000))" "$((0x00C80000))"
    expect_eq "no minimise, maximise or sizing frame" "$((style & 0x00070000))" "0"
    expect_eq "dialog frame without icon" "$((exstyle & 0x1))" "1"

    # name, left, top, width, height, text as the driver prints it
    local controls=(
        "Label1 16 72 51 13 Increase X"
        "Label2 16 96 51 13 Increase Y"
        "Image1 168 64 105 105 "
        "Label3 16 8 229 13 Folder with BMP-Files to resize (including liste.txt)"
        "SpeedButton1 0 176 17 17 "
        "Edit1 16 32 233 21 \\\\"
        "Button1 251 32 25 21 ..."
        "Button2 40 144 107 25 Start resizing"
        "IncX 77 68 41 22 20"
        "IncY 77 93 41 22 20"
    )
    local row name left top w h text
    for row in "${controls[@]}"; do
        read -r name left top w h text <<<"$row"
        expect_eq "$name place" "$(field "$name" x),$(field "$name" y) $(field "$name" w)x$(field "$name" h)" \
            "$left,$top ${w}x$h"
        expect_eq "$name text" "$(field "$name" text)" "$text"
    done

    # No two controls overlap, and each lies inside the client area.
    local -a rects=()
    for row in "${controls[@]}"; do
        read -r name _ <<<"$row"
        rects+=("$name $(field "$name" x) $(field "$name" y) $(field "$name" w) $(field "$name" h)")
    done
    local i j a b ax ay aw ah bx by bw bh
    for ((i = 0; i < ${#rects[@]}; i++)); do
        read -r a ax ay aw ah <<<"${rects[i]}"
        [ $((ax + aw)) -le 300 ] && [ $((ay + ah)) -le 195 ] || fail "$a reaches outside the client area"
        for ((j = i + 1; j < ${#rects[@]}; j++)); do
            read -r b bx by bw bh <<<"${rects[j]}"
            if [ $ax -lt $((bx + bw)) ] && [ $bx -lt $((ax + aw)) ] && [ $ay -lt $((by + bh)) ] && [ $by -lt $((ay + ah)) ]; then
                fail "$a and $b overlap"
            fi
        done
    done
    pass "controls inside the client area, none overlapping"
    # The arrow buttons sit inside their field, at its right edge.
    local field_name
    for field_name in IncX IncY; do
        local fx fy fw fh sx sy sw sh
        fx=$(field $field_name x); fy=$(field $field_name y); fw=$(field $field_name w); fh=$(field $field_name h)
        sx=$(field $field_name.TSpinButton x); sy=$(field $field_name.TSpinButton y)
        sw=$(field $field_name.TSpinButton w); sh=$(field $field_name.TSpinButton h)
        [ "$sx" -gt "$fx" ] && [ $((sx + sw)) -le $((fx + fw)) ] && [ $((sx + sw)) -ge $((fx + fw - 3)) ] &&
            [ "$sy" -ge "$fy" ] && [ $((sy + sh)) -le $((fy + fh)) ] || fail "$field_name arrows not at its right edge"
    done
    pass "arrow buttons at the right edge of both spin fields"
    expect_arrows_drawn "$shot" "at the start"
    # The glyph: orange above blue, on the button face (magenta drawn transparent).
    local sbx sby
    sbx=$(($(field window clientx) - $(field window x))); sby=$(($(field window clienty) - $(field window y) + 176))
    local head body corner
    head=$(pixel "$shot" $((sbx + 8)) $((sby + 4)))
    body=$(pixel "$shot" $((sbx + 8)) $((sby + 11)))
    corner=$(pixel "$shot" $((sbx + 2)) $((sby + 14)))
    [ $((16#${head:0:2})) -gt 200 ] && [ $((16#${head:4:2})) -lt 100 ] || fail "glyph head is not orange: $head"
    [ $((16#${body:4:2})) -gt 150 ] && [ $((16#${body:0:2})) -lt 100 ] || fail "glyph body is not blue: $body"
    [ "$corner" != "fe00fe" ] || fail "glyph background drawn magenta"
    pass "Info glyph: orange head $head, blue body $body, background $corner"

    expect_eq "focus at start" "$(focused)" "Edit1"
    expect_eq "folder text selected" "$(field Edit1 sel)" "0,1"

    # Esc does nothing: no cancel button.
    keys Escape
    look 'TForm1|Olvastra'
    expect_eq "after Esc: focus" "$(focused)" "Edit1"
    expect_eq "after Esc: text" "$(field Edit1 text)" '\\'

    # Tab order, with all text selected where the focus arrives.
    local expected
    for expected in Button1 Button2 "IncX 0,2" "IncY 0,2" "Edit1 0,1"; do
        keys Tab
        look 'TForm1|Olvastra'
        read -r name sel <<<"$expected"
        expect_eq "Tab reaches" "$(focused)" "$name"
        if [ -n "${sel:-}" ]; then expect_eq "$name selected on arrival" "$(field "$name" sel)" "$sel"; fi
        sel=
    done
    keys shift+Tab
    look 'TForm1|Olvastra'
    expect_eq "Shift+Tab reaches" "$(focused)" "IncY"

    # A mouse click into a field leaves the caret where clicked: nothing selected.
    click IncX 4 $(($(field IncX h) / 2))
    look 'TForm1|Olvastra'
    expect_eq "focus after a click into IncX" "$(focused)" "IncX"
    local sel_start sel_end
    IFS=, read -r sel_start sel_end <<<"$(field IncX sel)"
    expect_eq "selection after the click: its end" "$sel_end" "$sel_start"

    # Closing by the close box ends the program normally.
    xdotool mousemove "$(field window closex)" "$(field window closey)" click 1
    expect_exit 0
}

scenario_spin_fields() {
    start_bellwatch
    start_app
    keys Tab Tab Tab
    look 'TForm1|Olvastra'
    expect_eq "focus" "$(focused)" "IncX"

    # Refused characters beep and change nothing.
    local count=0 key
    for key in a space Return x; do
        keys "$key"
        count=$((count + 1))
        expect_bells $count "$key"
        expect_text 'TForm1|Olvastra' IncX 20 "IncX after $key"
    done

    typed "-"
    typed "5"
    expect_text 'TForm1|Olvastra' IncX -5 'IncX after "-" "5"'
    keys Up
    expect_text 'TForm1|Olvastra' IncX -4 "Up from -5"
    keys Down Down Down Down Down
    expect_text 'TForm1|Olvastra' IncX -9 "five times Down from -4"

    # The decimal separator is typed, and such a text reads as 0.
    keys shift+Tab Tab
    typed "2.5"
    expect_text 'TForm1|Olvastra' IncX 2.5 "typed 2.5"
    keys Up
    expect_text 'TForm1|Olvastra' IncX 1 "Up from 2.5"

    # Leaving keeps the text as typed.
    keys shift+Tab Tab
    typed "+007"
    keys Tab
    look 'TForm1|Olvastra'
    expect_eq "focus after Tab" "$(focused)" "IncY"
    expect_eq "IncX after leaving" "$(field IncX text)" "+007"
    keys shift+Tab Up
    expect_text 'TForm1|Olvastra' IncX 8 "Up from +007"

    # Arrow buttons: a click steps when released over its arrow and moves
    # the focus into the field.
    local arrows=IncY.TSpinButton aw ah
    aw=$(field $arrows w); ah=$(field $arrows h)
    click $arrows $((aw / 2)) $((ah / 4))
    expect_text 'TForm1|Olvastra' IncY 21 "up arrow click"
    expect_eq "focus after arrow click" "$(focused)" "IncY"
    click $arrows $((aw / 2)) $((ah * 3 / 4))
    click $arrows $((aw / 2)) $((ah * 3 / 4))
    expect_text 'TForm1|Olvastra' IncY 19 "two down arrow clicks"
    # Pressed on the arrow, released elsewhere: no step.
    # shellcheck disable=SC2046
    xdotool mousemove $(point_of $arrows $((aw / 2)) $((ah / 4))) mousedown 1 \
        mousemove $(point_of Label2) mouseup 1
    look 'TForm1|Olvastra'
    expect_eq "released away from the arrow" "$(field IncY text)" "19"
    # Held down for a second: repeats after 400 ms, then every 100 ms.
    # shellcheck disable=SC2046
    xdotool mousemove $(point_of $arrows $((aw / 2)) $((ah / 4))) mousedown 1 sleep 1 mouseup 1
    look 'TForm1|Olvastra'
    local held
    held=$(field IncY text)
    # One step on release, the rest repeats; a loaded machine may delay the timer.
    [ "$held" -ge 22 ] && [ "$held" -le 40 ] || fail "holding the up arrow for 1 s went from 19 to $held"
    pass "holding the up arrow for 1 s: 19 -> $held"

    # Pasting is not filtered; the pasted text reads as 0.
    keys Tab
    look 'TForm1|Olvastra'
    expect_eq "focus" "$(focused)" "Edit1"
    typed "abc"
    keys shift+Home ctrl+c Tab Tab Tab ctrl+v
    expect_text 'TForm1|Olvastra' IncX abc "IncX after pasting abc"
    keys Up
    expect_text 'TForm1|Olvastra' IncX 1 "Up from abc"

    expect_bells 4 "in all, only the refused characters"
}

scenario_info_box() {
    start_app
    local close_with
    for close_with in Return Escape closebox; do
        click SpeedButton1
        local main=$LOOK
        look '#32770|Information'
        if [ "$close_with" == Return ]; then
            local shot
            shot=$(screenshot info)
            local text lines
            text=$(field Static2 text)
            lines=$(awk -F'\\\\n' '{print NF}' <<<"$text")
            expect_eq "Info text lines" "$lines" 3
            local mail web
            mail=$(awk -F'\\\\n' '{print $2}' <<<"$text")
            web=$(awk -F'\\\\n' '{print $3}' <<<"$text")
            [[ "$mail" =~ [A-Za-z0-9.]+@example\.com ]] || fail "second line has no mail address: $mail"
            [[ "$web" =~ https?://([a-z]+\.)?example\.com ]] || fail "third line has no web address: $web"
            pass "Info text: what it is; $mail; $web"
            expect_eq "buttons" "$(grep -c 'class=Button ' <<<"$LOOK")" 1
            expect_eq "button" "$(field Button1 text)" "OK"
            expect_eq "OK is the default button" "$(field Button1 default)" 1
            expect_eq "information icon shown" "$(field Static1 icon)" 1
            local blue
            blue=$(icon_tint "$shot" Static1)
            awk -v v="$blue" 'BEGIN { exit !(v < -0.1) }' || fail "the icon is not blue (red-blue $blue)"
            pass "the icon is blue (red-blue $blue)"
            local width height screen_w screen_h
            width=$(field window w); height=$(field window h)
            read -r screen_w screen_h < <(xdotool getdisplaygeometry)
            expect_eq "Info box centred" "$(field window x),$(field window y)" \
                "$(((screen_w - width) / 2)),$(((screen_h - height) / 2))"
            local info=$LOOK
            look 'TForm1|Olvastra'
            expect_eq "main window takes no input while the box is open" "$(field window enabled)" 0
            LOOK=$info
        fi
        case $close_with in
            closebox) xdotool mousemove "$(field window closex)" "$(field window closey)" click 1 ;;
            *) keys "$close_with" ;;
        esac
        expect_gone '#32770|Information'
        look 'TForm1|Olvastra'
        expect_eq "main window usable after $close_with" "$(field window enabled)" 1
        # The speed button never took the focus.
        expect_eq "focus after the box" "$(focused)" "Edit1"
        LOOK=$main
    done
    keys alt+F4
    expect_exit 0
}

# A folder of frames for a run.
make_frame() {  # file width height colour corner-colour
    convert -size "$2x$3" "xc:$4" -fill "$5" -draw 'point 0,0' -type TrueColor "BMP3:$1" || fail "making $1"
}
# Types the folder into Edit1, whose whole text is selected when the focus
# comes back to it by keyboard.
enter_folder() {  # linux-folder
    look 'TForm1|Olvastra'
    click Edit1
    keys shift+Tab Tab
    typed "$(winpath "$1")"
    expect_text 'TForm1|Olvastra' Edit1 "$(winpath "$1")" "folder typed"
}

scenario_batch_boxes() {
    start_app
    # No liste.txt: the warning box with "&Abort" only.
    mkdir -p "$WORK/nolist"
    make_frame "$WORK/nolist/a.bmp" 8 6 blue white
    cp "$WORK/nolist/a.bmp" "$WORK/a.orig"
    enter_folder "$WORK/nolist"
    # No default button: Enter in the folder field starts nothing.
    keys Return
    if drv wait '#32770|Warning' 1000 >/dev/null; then fail "Enter in the folder field started a run"; fi
    pass "Enter in the folder field starts nothing"
    click Button2
    look '#32770|Warning'
    local shot
    shot=$(screenshot warning)
    expect_eq "warning text" "$(field Static2 text)" 'No Liste.txt File Found. Aborting.\nPlease enter the correct Folder'
    expect_eq "buttons" "$(grep -c 'class=Button ' <<<"$LOOK")" 1
    expect_eq "button" "$(field Button1 text)" "&Abort"
    expect_eq "Abort is not the default button" "$(field Button1 default)" 0
    expect_eq "warning icon shown" "$(field Static1 icon)" 1
    local yellow
    yellow=$(icon_tint "$shot" Static1)
    awk -v v="$yellow" 'BEGIN { exit !(v > 0.1) }' || fail "the icon is not yellow (red-blue $yellow)"
    pass "the icon is yellow (red-blue $yellow)"
    # Esc does not close it: "&Abort" is no cancel button.
    keys Escape
    expect_stays '#32770|Warning'
    look '#32770|Warning'
    xdotool mousemove "$(field window closex)" "$(field window closey)" click 1
    expect_gone '#32770|Warning'
    cmp -s "$WORK/nolist/a.bmp" "$WORK/a.orig" || fail "the frame was touched"
    pass "frame untouched"
    # Enter clicks the push button that has the focus: "Start resizing",
    # clicked before. The box's own button closes it too.
    keys Return
    look '#32770|Warning'
    pass "Enter on the focused Start resizing starts a run"
    click Button1
    expect_gone '#32770|Warning'

    # A frame that is no BMP: the standard error box, with its period.
    mkdir -p "$WORK/bad"
    printf 'centerx:15\r\n' >"$WORK/bad/liste.txt"
    echo "not a picture" >"$WORK/bad/bad.bmp"
    enter_folder "$WORK/bad"
    click Button2
    look '#32770|Olvastra'
    screenshot error >/dev/null
    shot="$OLV_ARTIFACTS/error.png"
    expect_eq "error text" "$(grep '^control ' <<<"$LOOK" | grep -v 'icon=1' | grep 'class=Static' | sed 's/.* text=//')" \
        "Bitmap image is not valid."
    expect_eq "error box button" "$(field Button1 text)" "OK"
    local icon red
    icon=$(grep -m1 'icon=1' <<<"$LOOK" | sed -E 's/^control name=([^ ]+) .*/\1/')
    [ -n "$icon" ] || fail "the error box shows no icon"
    red=$(icon_tint "$shot" "$icon")
    awk -v v="$red" 'BEGIN { exit !(v > 0.1) }' || fail "the icon is not red (red-blue $red)"
    pass "the error icon is red (red-blue $red)"
    look 'TForm1|Olvastra'
    expect_eq "main window takes no input while the box is open" "$(field window enabled)" 0
    keys Return
    expect_gone '#32770|Olvastra'
    look 'TForm1|Olvastra'
    expect_eq "window usable after the error" "$(field window enabled)" 1
    expect_eq "folder text kept" "$(field Edit1 text)" "$(winpath "$WORK/bad" | sed 's/\\/\\\\/g')"
}

scenario_batch_run() {
    start_app
    mkdir -p "$WORK/frames"
    printf 'name:walk\r\ncenterx:15\r\n' >"$WORK/frames/liste.txt"
    make_frame "$WORK/frames/a.bmp" 30 20 'rgb(0,0,255)' 'rgb(255,255,255)'
    make_frame "$WORK/frames/b.bmp" 24 16 'rgb(0,160,0)' 'rgb(255,255,0)'
    enter_folder "$WORK/frames"
    click Button2
    look '#32770|Olvastra' 30000
    screenshot finished >/dev/null
    expect_eq "finished text" "$(field Static1 text)" "Finished"
    expect_eq "no icon" "$(grep -c 'icon=1' <<<"$LOOK")" 0
    expect_eq "button" "$(field Button1 text)" "OK"
    expect_eq "OK is the default button" "$(field Button1 default)" 1
    keys Escape
    expect_gone '#32770|Olvastra'

    expect_eq "a.bmp enlarged" "$(identify -format '%wx%h' "$WORK/frames/a.bmp")" "50x40"
    expect_eq "b.bmp enlarged" "$(identify -format '%wx%h' "$WORK/frames/b.bmp")" "44x36"
    expect_eq "liste.txt" "$(cat "$WORK/frames/liste.txt")" $'name:walk\r\ncenterx:25\r'

    # Image1 shows the last frame written, unscaled from its top-left corner.
    look 'TForm1|Olvastra'
    local shot size
    shot=$(screenshot window-after-run)
    expect_arrows_drawn "$shot" "after the run and its box"
    size="$(field Image1 w)x$(field Image1 h)"
    local corner centre
    local ix=$(($(field window clientx) - $(field window x) + $(field Image1 x)))
    local iy=$(($(field window clienty) - $(field window y) + $(field Image1 y)))
    corner=$(pixel "$shot" $((ix + 1)) $((iy + 1)))
    case $size in
        50x40) centre=$(pixel "$shot" $((ix + 25)) $((iy + 30))); expect_eq "Image1 a.bmp" "$corner $centre" "ffffff 0000ff" ;;
        44x36) centre=$(pixel "$shot" $((ix + 22)) $((iy + 28))); expect_eq "Image1 b.bmp" "$corner $centre" "ffff00 00a000" ;;
        *) fail "Image1 is $size, the size of no frame" ;;
    esac
    local beyond
    beyond=$(pixel "$shot" $((ix + $(field Image1 w) + 2)) $((iy + 5)))
    [ "$beyond" != "$corner" ] || fail "Image1 paints beyond its picture"
    pass "nothing painted beyond the picture"
}

# ------------------------------------------------------------ undo

# Opens the window's system menu by keyboard and keeps a picture of it.
open_system_menu() {  # screenshot-name
    look 'TForm1|Olvastra'
    xdotool search --name '^Olvastra$' windowfocus >/dev/null 2>&1
    keys alt+space
    sleep 1
    if [ -n "${1:-}" ]; then
        import -window root -crop "$(($(field window w) + 160))x$(($(field window h) + 160))+$(field window x)+$(field window y)" \
            +repage "$OLV_ARTIFACTS/$1.png" || fail "screenshot $1"
    fi
}
# "Undo last run" is the menu's last item, below a separator: Up from the
# menu's start selects it.
choose_undo() {
    open_system_menu "${1:-}"
    keys Up Return
}

scenario_undo_menu() {
    start_app
    mkdir -p "$WORK/frames"
    printf 'name:walk\r\ncenterx:15\r\n' >"$WORK/frames/liste.txt"
    make_frame "$WORK/frames/a.bmp" 30 20 'rgb(0,0,255)' 'rgb(255,255,255)'
    make_frame "$WORK/frames/b.bmp" 24 16 'rgb(0,160,0)' 'rgb(255,255,0)'
    cp -r "$WORK/frames" "$WORK/original"
    enter_folder "$WORK/frames"

    # Nothing run yet: the information box, and nothing changes.
    choose_undo system-menu
    look '#32770|Information'
    expect_eq "nothing to undo text" "$(field Static2 text)" "Nothing to undo"
    click Button1
    expect_gone '#32770|Information'
    diff -r "$WORK/original" "$WORK/frames" >/dev/null || fail "nothing to undo changed the folder"
    pass "nothing to undo changes nothing"

    # A run, then its undo: every file back byte for byte, the store gone.
    look 'TForm1|Olvastra'
    click Button2
    look '#32770|Olvastra' 30000
    click Button1
    expect_gone '#32770|Olvastra'
    expect_eq "a.bmp enlarged" "$(identify -format '%wx%h' "$WORK/frames/a.bmp")" "50x40"
    choose_undo
    look '#32770|Olvastra'
    expect_eq "undo finished text" "$(field Static1 text)" "Finished"
    click Button1
    expect_gone '#32770|Olvastra'
    diff -r "$WORK/original" "$WORK/frames" >/dev/null || fail "the undo did not give back every file"
    pass "the undo gave back every file byte for byte"
    [ ! -e "$WORK/frames/.olvastra" ] || fail "the store is still there"
    pass "the undo removed the store"

    # A frame changed since the run: refused in the error box, nothing changes.
    look 'TForm1|Olvastra'
    click Button2
    look '#32770|Olvastra' 30000
    click Button1
    expect_gone '#32770|Olvastra'
    printf 'X' >>"$WORK/frames/b.bmp"
    local before
    before=$(cat "$WORK/frames"/* "$WORK/frames/.olvastra"/* | md5sum)
    choose_undo
    local refusal
    refusal=$(printf 'Cannot undo: "%s\\b.bmp" was changed or removed since the last run.' "$(winpath "$WORK/frames")" |
        sed 's/\\/\\\\/g')
    expect_error_box "$refusal" undo-refused
    click Button1
    expect_gone '#32770|Olvastra'
    [ "$before" = "$(cat "$WORK/frames"/* "$WORK/frames/.olvastra"/* | md5sum)" ] || fail "a refused undo changed files"
    pass "a refused undo changes nothing"

    # Another run at work in the folder (its lock file held open by another
    # process): a run and an undo both end in the error box, changing nothing.
    wine "$OLV_DRIVER" hold "$(winpath "$WORK/frames/.olvastra-lock")" 60000 >"$WORK/hold.out" 2>&1 &
    local holder=$!
    EXTRA_PIDS+=("$holder")
    for _ in $(seq 100); do grep -q held "$WORK/hold.out" && break; sleep 0.1; done
    grep -q held "$WORK/hold.out" || fail "the lock file could not be held open: $(cat "$WORK/hold.out")"
    local busy
    busy=$(printf 'Another run or undo is working in "%s\\"; nothing was changed.' "$(winpath "$WORK/frames")" |
        sed 's/\\/\\\\/g')
    look 'TForm1|Olvastra'
    click Button2
    expect_error_box "$busy" busy
    click Button1
    expect_gone '#32770|Olvastra'
    choose_undo
    expect_error_box "$busy"
    click Button1
    expect_gone '#32770|Olvastra'
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    [ "$before" = "$(cat "$WORK/frames"/* "$WORK/frames/.olvastra"/* | md5sum)" ] || fail "a busy folder's files changed"
    pass "a run and an undo in a busy folder change nothing"
    # Let go, the folder is free: the lock file the holder left is no lock.
    look 'TForm1|Olvastra'
    click Button2
    look '#32770|Olvastra' 30000
    expect_eq "a run once the folder is free" "$(field Static1 text)" "Finished"
    click Button1
    expect_gone '#32770|Olvastra'
    [ ! -e "$WORK/frames/.olvastra-lock" ] || fail "the lock file is still there after the run"
    pass "the run took the lock file and it went with the run"
}

# ------------------------------------------------------------ remembered folder

OLV_KEY='Software\Quendrix\Olvastra'
remove_key() { drv reg clear 'Software\Quendrix' >/dev/null; }
# The program's key is removed before a scenario and after it: the Wine
# prefix is shared by the whole test run.
own_key() {
    remove_key || fail "cannot remove the program's key"
    AT_EXIT+=(remove_key)
}
# What the registry holds as "Path": nokey, novalue or "type=T data=HEX".
stored() { drv reg get "$OLV_KEY" Path; }
store_raw() {  # type hex-data ("-" for none)
    drv reg set "$OLV_KEY" Path "$1" "$2" >/dev/null || fail "cannot store Path as type $1"
}
# A text as the registry keeps it, in hex: its UTF-16 units and their NUL.
text_hex() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n'; printf '0000'; }

# Replaces the folder field's text as a person would: the focus arrives by
# keyboard, which selects the whole text, and typing replaces it.
replace_folder_text() {  # text
    # xdotool types a letter beyond ASCII by mapping it to a spare key for a
    # moment; on a busy machine the program may read the key after the map
    # has changed back (Wine often misses the first Cyrillic capital of a
    # start so). Such a slip of the typing tool is typed again.
    local attempt
    for attempt in 1 2 3 4 5; do
        look 'TForm1|Olvastra'
        click Edit1
        keys shift+Tab Tab
        if [ -n "$1" ]; then typed "$1"; else keys BackSpace; fi
        drv expect 'TForm1|Olvastra' Edit1 "$1" 3000 >/dev/null && break
    done
    expect_text 'TForm1|Olvastra' Edit1 "$1" "folder field typed"
}
close_by_box() {  # [window]
    look "${1:-TForm1|Olvastra}"
    xdotool mousemove "$(field window closex)" "$(field window closey)" click 1
}

# The standard error box: caption Olvastra, the stop icon, one OK, TEXT.
expect_error_box() {  # text [screenshot-name]
    look '#32770|Olvastra' 15000
    local shot=
    if [ -n "${2:-}" ]; then shot=$(screenshot "$2"); fi
    expect_eq "error box text" "$(grep '^control ' <<<"$LOOK" | grep 'class=Static' | grep -v 'icon=1' | sed 's/.* text=//')" "$1"
    expect_eq "error box buttons" "$(grep -c 'class=Button ' <<<"$LOOK")" 1
    expect_eq "error box button" "$(field Button1 text)" "OK"
    local icon
    icon=$(grep -m1 'icon=1' <<<"$LOOK" | sed -E 's/^control name=([^ ]+) .*/\1/')
    [ -n "$icon" ] || fail "the error box shows no icon"
    if [ -n "$shot" ]; then
        local red
        red=$(icon_tint "$shot" "$icon")
        awk -v v="$red" 'BEGIN { exit !(v > 0.1) }' || fail "the icon is not red (red-blue $red)"
        pass "the error icon is red (red-blue $red)"
    fi
}

scenario_remembered_folder() {
    own_key
    # Nothing stored: a backslash, which the close stores as it stands.
    start_app
    expect_text 'TForm1|Olvastra' Edit1 '\' "first start without a key"
    close_by_box
    expect_exit 0
    expect_eq "stored after closing untouched" "$(stored)" "type=1 data=5c000000"

    if ! drv reg clear "$OLV_KEY" >/dev/null || ! drv reg key "$OLV_KEY" >/dev/null; then
        fail "cannot make an empty key"
    fi
    start_app
    expect_text 'TForm1|Olvastra' Edit1 '' "key without a value"

    # Each text typed and closed with is stored exactly (REG_SZ, its bytes
    # and one NUL) and is what the next start shows.
    local text
    for text in 'Z:\tmp\frames\' 'C:\Bilder\Größe  zwei Leerzeichen' ''; do
        replace_folder_text "$text"
        close_by_box
        expect_exit 0
        expect_eq "stored for '$text'" "$(stored)" "type=1 data=$(text_hex "$text")"
        start_app
        expect_text 'TForm1|Olvastra' Edit1 "$text" "next start after '$text'"
    done
    keys alt+F4
    expect_exit 0

    # Stored data the user did not type: read by its type, up to its first NUL.
    # type, data (hex; - for none), what the field shows or "!" for the
    # standard error box
    local cases=(
        "2 $(text_hex '%TEMP%\x') %TEMP%\x"
        "1 $(text_hex 'C:\ab')$(text_hex 'cd') C:\ab"
        "4 2a000000 !"
    )
    local row type data shown
    for row in "${cases[@]}"; do
        read -r type data shown <<<"$row"
        remove_key
        store_raw "$type" "$data"
        if [ "$shown" != "!" ]; then
            start_app
            expect_text 'TForm1|Olvastra' Edit1 "$shown" "type $type, data $data"
            keys alt+F4
            expect_exit 0
            continue
        fi
        wine "$OLV_APP" >"$WORK/app.out" 2>&1 &
        APP_PID=$!
        APP_EXITED=
        expect_error_box "Invalid data type for 'Path'" registry-error
        drv gone 'TForm1|Olvastra' 0 >/dev/null || fail "the window was shown before the error box closed"
        pass "type $type: the window is not shown while the box is up"
        keys Return
        expect_gone '#32770|Olvastra'
        look 'TForm1|Olvastra'
        expect_eq "type $type: folder field" "$(field Edit1 text)" "Edit1"
        expect_eq "type $type: window usable" "$(field window enabled)" 1
        # As at any start, the folder field has the focus with its text
        # selected, so typing replaces it.
        expect_eq "type $type: focus" "$(focused)" "Edit1"
        expect_eq "type $type: folder text selected" "$(field Edit1 sel)" "0,5"
        typed 'Z:\after the error\'
        expect_text 'TForm1|Olvastra' Edit1 'Z:\after the error\' "type $type: typed at once"
        # Usable: the Info box opens and closes.
        click SpeedButton1
        look '#32770|Information'
        keys Return
        expect_gone '#32770|Information'
        # Closing stores the field's text as text, over the value of the other type.
        close_by_box
        expect_exit 0
        expect_eq "type $type: stored after closing" "$(stored)" "type=1 data=$(text_hex 'Z:\after the error\')"
    done
}

# A key the user may read but not change: the program treats it as no key
# and stores nothing when it closes, without a message.
scenario_read_only_key() {
    own_key
    store_raw 1 "$(text_hex 'C:\kept\')"
    drv reg sddl "$OLV_KEY" 'D:(A;;KR;;;WD)' >/dev/null || fail "cannot set the key's access list"
    if drv reg set "$OLV_KEY" Probe 1 00 >/dev/null; then
        echo "SKIP: this Wine gives full access to a key whose access list allows only reading"
        exit 77
    fi
    start_app
    expect_text 'TForm1|Olvastra' Edit1 '\' "start with a read-only key"
    replace_folder_text 'C:\new\'
    close_by_box
    if drv wait '#32770|Olvastra' 1500 >/dev/null; then fail "closing showed a box"; fi
    pass "closing showed no box"
    expect_exit 0
    expect_eq "value kept" "$(stored)" "type=1 data=$(text_hex 'C:\kept\')"
}

# ------------------------------------------------------------ command line

# Started with a folder, as the folder verb of Explorer, a drop on the
# program's icon or a script starts it: the field shows that folder with its
# backslash, nothing runs, and closing stores it. With anything else the
# window starts with the remembered folder, as without an argument.
scenario_start_folder() {
    own_key
    local anims=$WORK/Anims
    mkdir -p "$anims/Walk Cycle" "$anims/Run"
    make_frame "$anims/Walk Cycle/walk01.bmp" 8 6 blue white
    printf 'centerx:4\r\n' >"$anims/Walk Cycle/liste.txt"
    local before
    before=$(md5sum "$anims/Walk Cycle/walk01.bmp" "$anims/Walk Cycle/liste.txt")
    local remembered='C:\remembered\' cycle run
    cycle="$(winpath "$anims/Walk Cycle")\\"
    run="$(winpath "$anims/Run")\\"
    # what | the arguments, split at | | what the field shows
    local cases=(
        "a folder|$(winpath "$anims/Walk Cycle")|$cycle"
        "a folder with its backslash|$cycle|$cycle"
        "a missing folder|$(winpath "$anims/Jump")|$remembered"
        "a file|$(winpath "$anims/Walk Cycle/walk01.bmp")|$remembered"
        "two folders|$cycle|$run|$remembered"
    )
    local row what shown shots=0
    local -a arguments
    for row in "${cases[@]}"; do
        IFS='|' read -r -a arguments <<<"$row"
        what=${arguments[0]}
        shown=${arguments[-1]}
        arguments=("${arguments[@]:1:${#arguments[@]}-2}")
        store_raw 1 "$(text_hex "$remembered")"
        start_app "$OLV_APP" "${arguments[@]}"
        expect_text 'TForm1|Olvastra' Edit1 "$shown" "$what"
        # As at any start: the field has the focus, its text selected.
        expect_eq "$what: focus" "$(focused)" "Edit1"
        expect_eq "$what: folder text selected" "$(field Edit1 sel)" "0,${#shown}"
        if drv wait '#32770|Olvastra' 1000 >/dev/null; then fail "$what: a box came up"; fi
        pass "$what: no box"
        if [ $shots -eq 0 ]; then
            screenshot start-folder >/dev/null
            shots=1
        fi
        close_by_box
        expect_exit 0
        expect_eq "$what: stored at the close" "$(stored)" "type=1 data=$(text_hex "$shown")"
    done
    expect_eq "the folder's files" "$(md5sum "$anims/Walk Cycle/walk01.bmp" "$anims/Walk Cycle/liste.txt")" "$before"
    [ ! -e "$anims/Walk Cycle/.olvastra" ] || fail "starting with a folder ran"
    pass "starting with a folder ran nothing"
}

# ------------------------------------------------------------ session log

# A copy of the program in a folder of its own, so that its log is known.
copy_program() {  # folder
    mkdir -p "$1"
    cp "$OLV_APP" "$1/Olvastra.exe" || fail "cannot copy the program"
}
# The log holds exactly the line of a start on day $1 or $2 (midnight).
expect_log_line() {  # file date-before date-after what
    local content
    content=$(od -An -v -c "$1" | tr -s ' ' | sed 's/^ //')
    local before after
    before=$(printf 'Session Startet: %s\r\n' "$2" | od -An -v -c | tr -s ' ' | sed 's/^ //')
    after=$(printf 'Session Startet: %s\r\n' "$3" | od -An -v -c | tr -s ' ' | sed 's/^ //')
    [ "$content" == "$before" ] || [ "$content" == "$after" ] ||
        fail "$4: the log holds '$(cat -A "$1")', expected 'Session Startet: $2\r\n'"
    pass "$4: the log holds 'Session Startet: $2' and CR LF, nothing else"
}
short_date() { drv shortdate | tr -d '\n'; }
set_short_date() {  # pattern
    drv reg set 'Control Panel\International' sShortDate 1 "$(text_hex "$1")" >/dev/null ||
        fail "cannot set the short date pattern"
}

scenario_session_log() {
    own_key
    local bin=$WORK/bin
    copy_program "$bin"
    local exe=$bin/Olvastra.exe log=$bin/Olvastra.exe.log
    printf 'an older log of an earlier start\r\nwith a second line\r\n' >"$log"

    # The user's pattern as it is, then one set in the regional settings.
    local pattern
    pattern=$(drv reg get 'Control Panel\International' sShortDate) || fail "cannot read sShortDate"
    [[ $pattern == type=1\ data=* ]] || fail "no short date pattern in the registry: $pattern"
    AT_EXIT+=("drv reg set 'Control Panel\\International' sShortDate 1 ${pattern#type=1 data=} >/dev/null")

    local before
    before=$(short_date)
    start_app "$exe"
    expect_log_line "$log" "$before" "$(short_date)" "first start, the user's pattern"
    keys alt+F4
    expect_exit 0

    set_short_date 'dd.MM.yyyy'
    before=$(date +%d.%m.%Y)
    start_app "$exe"
    expect_log_line "$log" "$before" "$(date +%d.%m.%Y)" "second start, pattern dd.MM.yyyy"
    expect_eq "files beside the program" "$(ls "$bin" | tr '\n' ' ')" "Olvastra.exe Olvastra.exe.log "

    # A second copy started while the first runs rewrites the log.
    printf 'left by someone else\r\n' >"$log"
    set_short_date 'yyyy-M-d'
    before=$(date +%Y-%-m-%-d)
    wine "$exe" >"$WORK/second.out" 2>&1 &
    local second=$!
    EXTRA_PIDS+=("$second")
    local waited=0
    while ! grep -q Startet "$log" 2>/dev/null && [ $waited -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
    expect_log_line "$log" "$before" "$(date +%Y-%-m-%-d)" "second copy while the first runs, pattern yyyy-M-d"
    # Both windows lie on the same spot: the second copy is ended first.
    kill "$second" 2>/dev/null
    wait "$second" 2>/dev/null
    for _ in $(seq 50); do
        [ "$(xdotool search --onlyvisible --name '^Olvastra$' 2>/dev/null | wc -l)" -le 1 ] && break
        sleep 0.1
    done
    close_by_box
    expect_exit 0
}

# A start whose log cannot be written: the run-time error box, no window,
# exit code 217.
scenario_session_log_fails() {
    own_key
    local bin=$WORK/bin
    copy_program "$bin"
    local exe=$bin/Olvastra.exe log=$bin/Olvastra.exe.log
    local how shots=0
    for how in folder held; do
        rm -rf "$log"
        local holder=
        case $how in
            folder) mkdir "$log" ;;
            held)
                wine "$OLV_DRIVER" hold "$(winpath "$log")" 60000 >"$WORK/hold.out" 2>&1 &
                holder=$!
                EXTRA_PIDS+=("$holder")
                for _ in $(seq 100); do grep -q held "$WORK/hold.out" && break; sleep 0.1; done
                grep -q held "$WORK/hold.out" || fail "the log could not be held open: $(cat "$WORK/hold.out")"
                ;;
        esac
        wine "$exe" >"$WORK/app.out" 2>&1 &
        APP_PID=$!
        APP_EXITED=
        look '#32770|Error' 30000
        shots=$((shots + 1))
        [ $shots -eq 1 ] && screenshot runtime-error >/dev/null
        local text
        text=$(field Static2 text)
        [[ $text =~ ^Runtime\ error\ 217\ at\ [0-9A-F]{8}$ ]] || fail "$how: box text '$text'"
        pass "$how: box text '$text'"
        expect_eq "$how: no icon" "$(grep -c 'icon=1' <<<"$LOOK")" 0
        expect_eq "$how: buttons" "$(grep -c 'class=Button ' <<<"$LOOK")" 1
        expect_eq "$how: button" "$(field Button1 text)" "OK"
        drv windows '#32770|Error' >/dev/null || fail "cannot list the program's windows"
        if grep -q 'class=TForm1 ' "$WORK/last.out"; then fail "$how: the main window exists"; fi
        pass "$how: no main window among $(grep -c '^top ' "$WORK/last.out") windows of the program"
        keys Return
        expect_exit 217
        if [ -n "$holder" ]; then kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; fi
    done
}

# ------------------------------------------------------------ folder picker

PICKER='#32770|Browse for Folder'

# Type-ahead in the folder tree, as a person finds an item by its first
# letters; then waits until the tree has selected ITEM. The tree adds keys
# that come within 450 ms of the last one to the same search, so a new
# search needs a pause first. Spaces take no part in it.
tree_find() {  # letters item
    sleep 0.6
    typed "$1"
    expect_text "$PICKER" SysTreeView321 "$2" "tree selection after typing '$1'"
}

# Clicks "..." and checks the shell's folder browser that comes up.
open_picker() {
    look 'TForm1|Olvastra'
    local main_hwnd
    main_hwnd=$(field window hwnd)
    click Button1
    look "$PICKER"
    expect_eq "picker owner is the main window" "$(field window owner)" "$main_hwnd"
    expect_eq "picker title" "$(field Static1 text)" "Select Imagefolder"
    xdotool search --name '^Browse for Folder$' windowfocus >/dev/null 2>&1
}
# The program holds as much after a picker closed as before the first one.
expect_resources() {  # baseline what
    local now
    now=$(drv resources 'TForm1|Olvastra') || fail "cannot count what the program holds"
    local name
    for name in windows threads; do
        expect_eq "$2: $name" "$(sed -nE "s/.*$name=([0-9]+).*/\1/p" <<<"$now")" \
            "$(sed -nE "s/.*$name=([0-9]+).*/\1/p" <<<"$1")"
    done
    # Kernel handles and GDI/USER objects, where the system counts them.
    for name in handles gdi user; do
        local base
        base=$(sed -nE "s/.*$name=([0-9]+).*/\1/p" <<<"$1")
        [ "$base" == 0 ] && continue
        expect_eq "$2: $name" "$(sed -nE "s/.*$name=([0-9]+).*/\1/p" <<<"$now")" "$base"
    done
}

# Opens the picker and walks its tree by keys from the desktop into $WORK,
# onto the first folder there.
picker_into_work() {  # picker_into_work FIRST_FOLDER
    open_picker
    keys shift+Tab Home
    expect_text "$PICKER" SysTreeView321 Desktop "tree selection after Home"
    tree_find / /
    keys Right Right
    tree_find tmp tmp
    keys Right Right
    tree_find "$(basename "$WORK")" "$(basename "$WORK")"
    keys Right Right
    expect_text "$PICKER" SysTreeView321 "$1" "tree selection: the first folder inside"
}

scenario_folder_picker() {
    own_key
    mkdir -p "$WORK/pick/Frames Pick" "$WORK/pick/Frames"
    start_app
    local baseline
    baseline=$(drv resources 'TForm1|Olvastra') || fail "cannot count what the program holds"
    case $baseline in *" handles=0 gdi=0 user=0") echo "note: this system counts no handles or GDI/USER objects; windows and threads are compared" ;; esac

    # Esc cancels: the typed text stays.
    replace_folder_text 'typed by hand'
    open_picker
    look 'TForm1|Olvastra'
    expect_eq "main window takes no input while the picker is open" "$(field window enabled)" 0
    keys Escape
    expect_gone "$PICKER"
    expect_text 'TForm1|Olvastra' Edit1 'typed by hand' "after Esc"
    expect_resources "$baseline" "after the first picker"

    # A folder under Z:, chosen in the tree by keys and confirmed with Enter.
    picker_into_work pick
    keys Right Right
    expect_text "$PICKER" SysTreeView321 Frames "tree selection: the first folder inside"
    keys Down
    expect_text "$PICKER" SysTreeView321 "Frames Pick" "tree selection after Down"
    look "$PICKER"
    expect_eq "OK enabled on a folder" "$(field Button1 enabled)" 1
    screenshot picker >/dev/null
    keys Return
    expect_gone "$PICKER"
    expect_text 'TForm1|Olvastra' Edit1 "$(winpath "$WORK/pick/Frames Pick")\\" "chosen folder"
    expect_resources "$baseline" "after the second picker"

    # The next picker opens at the folder in the field, and Esc keeps it.
    # The picker finds that folder by comparing shell item lists that carry
    # each folder's last-access time, which the first read of a folder
    # changed since its last read moves (relatime): under /tmp, which every
    # compiler of the machine changes, the picker's own read of it falls
    # between the lists now and then, and nothing is selected. So this
    # folder lies on C:, read once beforehand.
    local start="$WINEPREFIX/drive_c/olvpick-$$"
    mkdir -p "$start/Frames Pick"
    AT_EXIT+=("rm -rf '$start'")
    ls -a "$WINEPREFIX/drive_c" "$start" "$start/Frames Pick" >/dev/null
    replace_folder_text "C:\\olvpick-$$\\Frames Pick\\"
    open_picker
    expect_text "$PICKER" SysTreeView321 "Frames Pick" "the picker opens at the field's folder"
    screenshot picker-start >/dev/null
    keys Escape
    expect_gone "$PICKER"
    expect_text 'TForm1|Olvastra' Edit1 "C:\\olvpick-$$\\Frames Pick\\" "after Esc at the field's folder"

    # The Desktop itself: its folder in the file system.
    local desktop
    desktop=$(drv folder 0 | tr -d '\n') || fail "no desktop folder"
    open_picker
    keys shift+Tab Home Return
    expect_gone "$PICKER"
    expect_text 'TForm1|Olvastra' Edit1 "$desktop\\" "Desktop"

    # A drive root gets no second backslash; a virtual item cannot be confirmed.
    # An empty field, or the tree would open at the Desktop folder with the
    # drive above it expanded.
    replace_folder_text ''
    open_picker
    keys shift+Tab Home
    tree_find My "My Computer"
    keys Right Right
    look "$PICKER"
    expect_eq "OK enabled on the first drive" "$(field Button1 enabled)" 1
    click Button1
    expect_gone "$PICKER"
    expect_text 'TForm1|Olvastra' Edit1 'C:\' "drive root"

    open_picker
    keys shift+Tab Home
    tree_find My "My Computer"
    keys Right
    tree_find Control "Control Panel"
    expect_eq "OK disabled on the Control Panel" "$(field Button1 enabled)" 0
    click Button2
    expect_gone "$PICKER"
    expect_text 'TForm1|Olvastra' Edit1 'C:\' "after Cancel"

    # An empty field stays empty when the picker is closed by its close box.
    replace_folder_text ''
    open_picker
    close_by_box "$PICKER"
    expect_gone "$PICKER"
    expect_text 'TForm1|Olvastra' Edit1 '' "after the picker's close box"
    expect_resources "$baseline" "after six pickers"
    keys alt+F4
    expect_exit 0
}

# ------------------------------------------------------------ completion

# The drop-down of suggestions under the folder field: "shown N" with its
# item count, or "hidden".
suggestions() {
    local line
    line=$(drv windows 'TForm1|Olvastra' | grep -a -m1 '^top class=Static .* items=') ||
        fail "the program has no list of suggestions"
    case $line in
        *" visible=1 "*) sed -E 's/.* items=([0-9]+).*/shown \1/' <<<"$line" ;;
        *) echo hidden ;;
    esac
}

# The folder field drops down the folders below what is typed, walks them
# with the arrow keys and never fills in by itself; nothing runs.
scenario_folder_completion() {
    own_key
    local base=$WORK/complete
    mkdir -p "$base/Frames Walk" "$base/Frames Run/Take 1" "$base/Other"
    make_frame "$base/Frames.bmp" 4 4 blue red
    local partial
    partial="$(winpath "$base")\\Fr"
    start_app
    replace_folder_text "$partial"
    # Two folders begin so; the file and the other folder are not offered.
    expect_eq "suggestions for '...\Fr'" "$(suggestions)" "shown 2"
    look 'TForm1|Olvastra'
    screenshot completion >/dev/null
    # Down walks the list in order, into the field; past its end the field
    # has what was typed again.
    keys Down
    expect_text 'TForm1|Olvastra' Edit1 "$(winpath "$base/Frames Run")" "first suggestion"
    keys Down
    expect_text 'TForm1|Olvastra' Edit1 "$(winpath "$base/Frames Walk")" "second suggestion"
    keys Down
    expect_text 'TForm1|Olvastra' Edit1 "$partial" "past the last suggestion"
    # Enter takes the chosen one and closes the list; a separator typed at
    # its end opens the folders inside it.
    keys Down Return
    expect_text 'TForm1|Olvastra' Edit1 "$(winpath "$base/Frames Run")" "suggestion taken"
    expect_eq "the list after Enter" "$(suggestions)" hidden
    keys End
    typed '\'
    expect_text 'TForm1|Olvastra' Edit1 "$(winpath "$base/Frames Run")\\" "separator typed"
    expect_eq "suggestions inside the chosen folder" "$(suggestions)" "shown 1"
    keys Down
    expect_text 'TForm1|Olvastra' Edit1 "$(winpath "$base/Frames Run/Take 1")" "the folder inside"
    look 'TForm1|Olvastra'
    screenshot completion-inside >/dev/null
    # No folder of that name: no list.
    keys BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
    typed 'Nowhere\'
    expect_text 'TForm1|Olvastra' Edit1 "$(winpath "$base/Frames Run")\\Nowhere\\" "a folder that is not there"
    expect_eq "suggestions under a missing folder" "$(suggestions)" hidden
    if drv wait '#32770|Olvastra' 1000 >/dev/null; then fail "completion showed a box"; fi
    [ ! -e "$base/.olvastra" ] || fail "completion started a run"
    pass "no box, no run"
    keys alt+F4
    expect_exit 0
}

# ------------------------------------------------------------ drops

# Drags PATHs with the mouse from the drag source (an OLE drag of a file
# list, as from Explorer) onto the control SPOT of the main window in LOOK,
# in steps as a hand moves, and releases the button there; DRAGGED is the
# source's last word on the drag.
drag_onto() {  # spot path...
    local spot=$1
    shift
    local paths=() path
    for path in "$@"; do paths+=("$(winpath "$path")"); done
    wine "$OLV_DRAGSOURCE" "${paths[@]}" >"$WORK/drag.out" 2>&1 &
    local source=$!
    EXTRA_PIDS+=("$source")
    for _ in $(seq 100); do grep -q ready "$WORK/drag.out" && break; sleep 0.1; done
    grep -q ready "$WORK/drag.out" || fail "the drag source did not start: $(cat "$WORK/drag.out")"
    local target x y tx ty
    read -r tx ty <<<"$(point_of "$spot")"
    target=$LOOK
    look 'Drag source'
    x=$(($(field window clientx) + 100)); y=$(($(field window clienty) + 40))
    LOOK=$target
    xdotool mousemove $x $y mousedown 1
    sleep 0.3
    local step
    for step in $(seq 10); do
        xdotool mousemove $((x + (tx - x) * step / 10)) $((y + (ty - y) * step / 10))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
    for _ in $(seq 100); do kill -0 "$source" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$source" 2>/dev/null && fail "the drag did not end: $(cat "$WORK/drag.out")"
    wait "$source"
    DRAGGED=$(tr -d '\r' <"$WORK/drag.out" | grep '^drag ')
}

# A folder, a file or several items dropped on the window: the folder goes
# to the field with a trailing backslash, and nothing runs.
scenario_folder_drop() {
    own_key
    local drop=$WORK/drop
    mkdir -p "$drop/Frames" "$drop/Walk" "$drop/Run"
    make_frame "$drop/Frames/frame01.bmp" 4 4 blue red
    printf 'centerx=2\r\n' >"$drop/Frames/liste.txt"
    make_frame "$drop/Walk/walk01.bmp" 4 4 blue red
    local before
    before=$(md5sum "$drop/Frames/frame01.bmp" "$drop/Frames/liste.txt")
    start_app
    # what, where it is dropped, the field's text after it, the items
    local cases=(
        "folder|Edit1|$(winpath "$drop/Frames")\\|$drop/Frames"
        "file|Image1|$(winpath "$drop/Walk")\\|$drop/Walk/walk01.bmp"
        "two|Label1|$(winpath "$drop/Run")\\|$drop/Run $drop/Frames"
    )
    local row what spot expected items
    for row in "${cases[@]}"; do
        IFS='|' read -r what spot expected items <<<"$row"
        look 'TForm1|Olvastra'
        # shellcheck disable=SC2086
        drag_onto "$spot" $items
        # DRAGDROP_S_DROP with DROPEFFECT_COPY: the window took it, as a copy.
        expect_eq "$what: the drag's end" "$DRAGGED" "drag result=0x00040100 effect=1"
        expect_text 'TForm1|Olvastra' Edit1 "$expected" "$what dropped on $spot"
        screenshot "drop-$what" >/dev/null
    done
    if drv wait '#32770|Olvastra' 1500 >/dev/null; then fail "a drop showed a box"; fi
    pass "no drop showed a box"
    expect_eq "the dropped folder's files" "$(md5sum "$drop/Frames/frame01.bmp" "$drop/Frames/liste.txt")" "$before"
    [ ! -e "$drop/Frames/.olvastra" ] || fail "a drop started a run"
    pass "no run"
    keys alt+F4
    expect_exit 0
}

# ------------------------------------------------------------ names of any script

# A folder name outside code page 1252, whose every letter the ANSI
# functions turned into "?": Cyrillic and CJK.
SCRIPT_NAME='Кадры 田中'

# A folder of that name under PARENT with two frames, one of them named
# outside the code page too, and its list file.
make_script_folder() {  # parent
    local folder="$1/$SCRIPT_NAME"
    mkdir -p "$folder"
    printf 'name:walk\r\ncenterx:15\r\n' >"$folder/liste.txt"
    make_frame "$folder/a.bmp" 30 20 'rgb(0,0,255)' 'rgb(255,255,255)'
    make_frame "$folder/кадр_ü.bmp" 24 16 'rgb(0,160,0)' 'rgb(255,255,0)'
}

# Puts TEXT into the folder field as a person pastes a name copied from
# elsewhere: the focus arrives by keyboard, which selects the whole text,
# and the paste replaces it.
paste_folder_text() {  # text
    # Wine hands the clipboard to the X server's selection a moment after it
    # was set, and a paste in that moment finds it empty: pasted again.
    local attempt
    for attempt in 1 2 3; do
        drv clip "$1" >/dev/null || fail "cannot put '$1' on the clipboard"
        sleep 0.5
        look 'TForm1|Olvastra'
        click Edit1
        keys shift+Tab Tab ctrl+v
        drv expect 'TForm1|Olvastra' Edit1 "$1" 3000 >/dev/null && break
    done
    expect_text 'TForm1|Olvastra' Edit1 "$1" "folder field pasted"
}

# The field, the remembered folder, the picker and a drop with a folder
# named outside the code page; nothing here reads the folder's files.
scenario_script_names() {
    own_key
    make_script_folder "$WORK/names"
    local folder
    folder="$(winpath "$WORK/names/$SCRIPT_NAME")\\"
    start_app
    # Typed: each character reaches the field as a wide WM_CHAR.
    replace_folder_text "$folder"
    # The driver reads the field with the wide WM_GETTEXT, so a "?" would show.
    look 'TForm1|Olvastra'
    expect_eq "the field's text" "$(field Edit1 text)" "${folder//\\/\\\\}"
    screenshot script-name-field >/dev/null
    close_by_box
    expect_exit 0
    expect_eq "stored, byte for byte in UTF-16" "$(stored)" "type=1 data=$(text_hex "$folder")"

    start_app
    expect_text 'TForm1|Olvastra' Edit1 "$folder" "remembered at the next start"
    screenshot script-name-remembered >/dev/null
    replace_folder_text ''
    paste_folder_text "$folder"

    # The picker: the folder chosen in the tree under its own name.
    replace_folder_text ''
    picker_into_work names
    keys Right Right
    expect_text "$PICKER" SysTreeView321 "$SCRIPT_NAME" "tree selection: the folder named outside the code page"
    screenshot script-name-picker >/dev/null
    keys Return
    expect_gone "$PICKER"
    expect_text 'TForm1|Olvastra' Edit1 "$folder" "the picker's folder"

    # A frame of that folder, itself named outside the code page, dropped on
    # the window: its folder goes to the field.
    replace_folder_text ''
    look 'TForm1|Olvastra'
    drag_onto Image1 "$WORK/names/$SCRIPT_NAME/кадр_ü.bmp"
    expect_eq "the drag's end" "$DRAGGED" "drag result=0x00040100 effect=1"
    expect_text 'TForm1|Olvastra' Edit1 "$folder" "a frame dropped"
    close_by_box
    expect_exit 0
    expect_eq "stored after the drop" "$(stored)" "type=1 data=$(text_hex "$folder")"
}

# Clicks "Start resizing" and prints the box the run ends with as
# "CAPTION: TEXT" (the error box's text is its second Static's); the box
# stays open.
run_box() {
    click Button2
    local caption
    for _ in $(seq 150); do
        for caption in Olvastra Warning; do
            if LOOK=$(drv wait "#32770|$caption" 100); then
                printf '%s: %s' "$caption" \
                    "$(grep '^control ' <<<"$LOOK" | grep 'class=Static' | grep -v 'icon=1' | sed 's/.* text=//' | tail -1)"
                return
            fi
        done
    done
    printf 'no box'
}

# Runs in a folder named outside the code page, from the folder pasted into
# the field and from the remembered folder; a drop of the folder itself.
scenario_script_run() {
    own_key
    make_script_folder "$WORK/names"
    local unix="$WORK/names/$SCRIPT_NAME" folder
    folder="$(winpath "$unix")\\"
    start_app
    paste_folder_text "$folder"
    expect_eq "pasted folder: the run's box" "$(run_box)" "Olvastra: Finished"
    keys Return
    expect_gone '#32770|Olvastra'
    expect_eq "a.bmp enlarged" "$(identify -format '%wx%h' "$unix/a.bmp")" "50x40"
    expect_eq "кадр_ü.bmp enlarged" "$(identify -format '%wx%h' "$unix/кадр_ü.bmp")" "44x36"
    expect_eq "liste.txt" "$(cat "$unix/liste.txt")" $'name:walk\r\ncenterx:25\r'
    close_by_box
    expect_exit 0

    start_app
    expect_text 'TForm1|Olvastra' Edit1 "$folder" "remembered at the next start"
    expect_eq "remembered folder: the run's box" "$(run_box)" "Olvastra: Finished"
    keys Return
    expect_gone '#32770|Olvastra'
    expect_eq "a.bmp enlarged again" "$(identify -format '%wx%h' "$unix/a.bmp")" "70x60"
    expect_eq "кадр_ü.bmp enlarged again" "$(identify -format '%wx%h' "$unix/кадр_ü.bmp")" "64x56"
    expect_eq "liste.txt again" "$(cat "$unix/liste.txt")" $'name:walk\r\ncenterx:35\r'

    # The folder itself dropped: the field names it, not its parent.
    replace_folder_text ''
    look 'TForm1|Olvastra'
    drag_onto Edit1 "$unix"
    expect_text 'TForm1|Olvastra' Edit1 "$folder" "the folder dropped"
    close_by_box
    expect_exit 0
    expect_eq "stored" "$(stored)" "type=1 data=$(text_hex "$folder")"
}

# ------------------------------------------------------------ dots per inch

# Wine takes the screen's dots per inch from this value when a program starts.
DESKTOP_KEY='Control Panel\Desktop'
set_dpi() {  # dots-per-inch
    local hex
    hex=$(printf '%08x' "$1")
    drv reg set "$DESKTOP_KEY" LogPixels 4 "${hex:6:2}${hex:4:2}${hex:2:2}${hex:0:2}" >/dev/null ||
        fail "cannot set LogPixels to $1"
}
# The client area and every control's place in LOOK: "name x y w h" lines.
layout() {
    echo "client 0 0 $(field window clientw) $(field window clienth)"
    local name
    for name in Label1 Label2 Label3 Image1 SpeedButton1 Edit1 Button1 Button2 IncX IncY IncX.TSpinButton; do
        echo "$name $(field $name x) $(field $name y) $(field $name w) $(field $name h)"
    done
}

# At 144 dots per inch the window comes up half as large again, each
# control in proportion, with text of the larger size.
scenario_dpi144() {
    start_app
    local small
    small=$(layout)
    local text96
    text96=$(field Label3 h)
    keys alt+F4
    expect_exit 0

    # Whatever happens, the later scenarios get 96 again.
    AT_EXIT+=("set_dpi 96")
    set_dpi 144
    start_app
    local shot
    shot=$(screenshot dpi144)
    local large
    large=$(layout)
    local ratio
    ratio=$(paste -d' ' <(head -1 <<<"$small") <(head -1 <<<"$large") | awk '{ printf "%.3f %.3f", $9 / $4, $10 / $5 }')
    local rw rh
    read -r rw rh <<<"$ratio"
    echo "client area: $(head -1 <<<"$small" | cut -d' ' -f4,5) at 96 dpi, $(head -1 <<<"$large" | cut -d' ' -f4,5) at 144 dpi: ratio $rw x $rh"
    awk -v w="$rw" -v h="$rh" 'BEGIN { exit !(w >= 1.4 && w <= 1.6 && h >= 1.4 && h <= 1.6) }' ||
        fail "the client area grew by $rw x $rh, not about 1.5"
    pass "client area about 1.5 times as large ($rw x $rh)"
    # Every control where the form's own ratio puts it, to a pixel or two of
    # rounding; labels fit their text, whose width goes with the font.
    local row96 row144 name
    while read -r row96 && read -r row144 <&3; do
        read -r name x y w h <<<"$row96"
        local x2 y2 w2 h2
        read -r _ x2 y2 w2 h2 <<<"$row144"
        local slack=2
        [[ $name == Label* ]] && slack=$((w / 10 + 2))
        awk -v r="$rw" -v a="$x $y $w $h" -v b="$x2 $y2 $w2 $h2" -v s="$slack" 'BEGIN {
                split(a, p, " "); split(b, q, " ")
                for (i = 1; i <= 4; i++) { d = q[i] - p[i] * r; if (d < -s || d > s) exit 1 }
            }' || fail "$name: $x,$y ${w}x$h at 96 dpi became $x2,$y2 ${w2}x$h2 at 144 dpi"
    done < <(tail -n +2 <<<"$small") 3< <(tail -n +2 <<<"$large")
    pass "every control in proportion"
    local text144
    text144=$(field Label3 h)
    awk -v a="$text96" -v b="$text144" 'BEGIN { exit !(b / a >= 1.3) }' ||
        fail "the text grew from $text96 to $text144 pixels high only"
    pass "text height $text96 -> $text144 pixels"
    # Text drawn by the system at the new size is sharp: a label holds only
    # the text colour and the face colour, no stretched in-between shades.
    local lx ly colours
    lx=$(($(field window clientx) - $(field window x) + $(field Label3 x)))
    ly=$(($(field window clienty) - $(field window y) + $(field Label3 y)))
    colours=$(convert "$shot" -crop "$(field Label3 w)x$(field Label3 h)+$lx+$ly" +repage -unique-colors \
        -format '%w' info:)
    [ "$colours" -le 2 ] || fail "Label3 shows $colours colours: the text is not sharp"
    pass "Label3 drawn in $colours colours"
    keys alt+F4
    expect_exit 0
}

"scenario_$scenario"
echo "PASS: $scenario"
