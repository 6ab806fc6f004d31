#!/usr/bin/env bash
# One scenario of the window tests: the real program under Wine, driven by
# keys and clicks (xdotool) and read from outside (olvdriver.exe, bellwatch,
# screenshots).   bash gui_test.sh SCENARIO
# Needs the session of scripts/wine-session.sh and, from CTest: OLV_APP,
# OLV_DRIVER, OLV_BELLWATCH, OLV_ARTIFACTS.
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

cleanup() {
    if [ -n "$APP_PID" ] && [ -z "$APP_EXITED" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
    fi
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
# a pipe), then, without the CRs of Windows line ends, to stdout.
drv() {
    wine "$OLV_DRIVER" "$@" >"$WORK/driver.out" 2>"$WORK/driver.err"
    local rc=$?
    tr -d '\r' <"$WORK/driver.out" >"$WORK/last.out"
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
        line=$(grep -m1 '^window ' <<<"$LOOK")
    else
        line=$(grep -m1 "^control name=$1 " <<<"$LOOK")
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
    drv expect "$1" "$2" "$3" 5000 >/dev/null || fail "${4:-$2 text}: expected '$3'; got '$(grep -m1 "^control name=$2 " "$WORK/last.out" | sed 's/.* text=//')'"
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
focused() { grep '^control ' <<<"$LOOK" | grep ' focus=1 ' | sed -E 's/^control name=([^ ]+) .*/\1/'; }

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
pixel() {  # file x y -> rrggbb
    convert "$1" -format "%[hex:p{$2,$3}]" info: | tr 'A-F' 'a-f' | cut -c1-6
}

# ------------------------------------------------------------ the program

start_app() {
    wine "$OLV_APP" >"$WORK/app.out" 2>&1 &
    APP_PID=$!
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
            blue=$(red_minus_blue "$shot" $(($(field window clientx) - $(field window x) + $(field Static1 x))) \
                $(($(field window clienty) - $(field window y) + $(field Static1 y))) 32)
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
    yellow=$(red_minus_blue "$shot" $(($(field window clientx) - $(field window x) + $(field Static1 x))) \
        $(($(field window clienty) - $(field window y) + $(field Static1 y))) 32)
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
    red=$(red_minus_blue "$shot" $(($(field window clientx) - $(field window x) + $(field "$icon" x))) \
        $(($(field window clienty) - $(field window y) + $(field "$icon" y))) 32)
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

"scenario_$scenario"
echo "PASS: $scenario"
