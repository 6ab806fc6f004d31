#!/usr/bin/env bash
# Makes the installer with CPack, as "cmake --build --preset windows --target
# package" does, and runs it as a user would, in a brand-new Wine prefix of
# its own: a silent install for the current user; the files, the Start menu
# shortcut and the uninstall entry it leaves; the installed program's window
# and session log; a newer version installed over it; a silent uninstall
# that leaves nothing but the user's remembered folder. Then the same in a
# folder of the user's choice that holds a file of the user's. Along the
# way, the folders' menu item "Enlarge canvas with Olvastra": its key, the
# window its command starts, one item after an upgrade, none after the
# uninstall.
#   installer_tests.sh BUILD_DIR VERSION LINK_PROBE RESOURCE_PROBE DRIVER
# Needs a display (DISPLAY), as the tests' Wine session provides.
set -u
build=$1
version=$2
link_probe=$3
resource_probe=$4
driver=$5
if [ -z "${DISPLAY:-}" ]; then
    echo "installer_tests: DISPLAY is not set; run the tests with scripts/test.sh" >&2
    exit 2
fi
source "$(dirname "$0")/checks.sh" installer
winpath() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

# What the installer must carry: the project's files as its install rules
# give them.
cmake --install "$build" --prefix "$work/staged" >"$work/staged.log" 2>&1
check "cmake --install gives the files to compare with" test $? -eq 0 || cat "$work/staged.log"
payload=(LICENSE Olvastra.exe README.txt olvastra-cli.exe)

# The installer of this version and one of the next, made in folders of their own.
next=${version%.*}.$((${version##*.} + 1))
make_installer() {  # version folder
    cpack --config "$build/CPackConfig.cmake" -G NSIS -D "CPACK_PACKAGE_VERSION=$1" -B "$2" >"$2.log" 2>&1
    check "cpack makes the installer of $1" test $? -eq 0 || cat "$2.log"
    check "it is Olvastra-$1-win64-setup.exe" test -f "$2/Olvastra-$1-win64-setup.exe"
}
make_installer "$version" "$work/out"
make_installer "$next" "$work/out-next"
setup=$work/out/Olvastra-$version-win64-setup.exe
setup_next=$work/out-next/Olvastra-$next-win64-setup.exe

# A 64-bit program, as the Wine of the tests runs no other, that asks for no
# elevation (Wine would not refuse it, Windows would ask for an administrator).
x86_64-w64-mingw32-objdump -f "$setup" >"$work/setup.headers" 2>&1
check "the installer is a 64-bit program" grep -q 'file format pei-x86-64' "$work/setup.headers"
check "its manifest asks to run as the invoking user" grep -aq 'requestedExecutionLevel level="asInvoker"' "$setup"

# A fresh prefix, set up no further than Wine does by itself.
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers, and no menu entries on this machine's desktop
# for the shortcut the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
mkdir -p "$WINEPREFIX"
# Its server's output in a file, so that it holds no pipe of the test runner.
wineserver -p >"$work/wineserver.log" 2>&1
wineboot -i >"$work/wineboot.log" 2>&1
check "a fresh Wine prefix" test $? -eq 0 -a -d "$WINEPREFIX/drive_c/windows/system32"

# The resources of the installer, as Windows reads them.
wine "$resource_probe" "$(winpath "$setup")" >"$work/probe.raw" 2>&1
tr -d '\r' <"$work/probe.raw" >"$work/setup.probe"
for line in "fixed $version.0 $version.0" "string ProductName=Olvastra" "string ProductVersion=$version"; do
    check "the installer's version resource: $line" grep -qxF -- "$line" "$work/setup.probe"
done

# The remembered folder, the user's setting, set as the program does; and
# no window manager to wait for when a window hides.
cat >"$work/before.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Quendrix\Olvastra]
"Path"="C:\\sprites\\walk"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
EOF
wine regedit /S "$(winpath "$work/before.reg")" >/dev/null 2>&1

# Registry values as "NAME|TYPE|DATA" lines, one per value of KEY; nothing
# when there is no such key.
reg_values() {  # key
    wine reg query "$1" >"$work/reg.raw" 2>/dev/null || return 1
    tr -d '\r' <"$work/reg.raw" | sed -nE 's/^    ([^ ]+)    (REG_[A-Z_]+)    (.*)$/\1|\2|\3/p'
}
value_of() {  # name: DATA of the last reg_values
    sed -n "s/^$1|[^|]*|//p" "$work/values"
}
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Olvastra'
# Entries under Uninstall whose key starts with Olvastra.
our_entries() {
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' >"$work/reg.raw" 2>/dev/null
    tr -d '\r' <"$work/reg.raw" | grep -ci '\\Uninstall\\Olvastra'
}

# The user's folders, as Wine names them, and where they lie here.
wine cmd /c 'echo %LOCALAPPDATA%& echo %APPDATA%' >"$work/folders.raw" 2>/dev/null
win_local=
win_appdata=
{ read -r win_local; read -r win_appdata; } < <(tr -d '\r' <"$work/folders.raw")
unix_of() { local path=${1#[Cc]:}; printf '%s/drive_c%s' "$WINEPREFIX" "${path//\\//}"; }
check "Wine names the user's local application data" test -n "$win_local" -a -d "$(unix_of "$win_local")"
win_dir="$win_local\\Programs\\Olvastra"
dir=$(unix_of "$win_dir")
shortcut=$(unix_of "$win_appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Olvastra.lnk")
# Another program's folder beside ours, which nothing of ours may touch.
mkdir -p "$(unix_of "$win_local\\Programs\\Other")"
printf 'not ours\r\n' >"$(unix_of "$win_local\\Programs\\Other\\keep.txt")"

# The installed files: exactly these, each as the install rules give it.
expect_files() {  # folder what file...
    local folder=$1 what=$2
    shift 2
    (cd "$folder" 2>/dev/null && find . -mindepth 1 | sort) >"$work/files"
    printf './%s\n' "$@" | sort >"$work/expected"
    check "$what: exactly $*" cmp -s "$work/files" "$work/expected" || diff "$work/expected" "$work/files"
    for file in "${payload[@]}"; do
        check "$what: $file as built" cmp -s "$folder/$file" "$work/staged/$file"
    done
}

# The uninstall entry: its values, and the folder it names.
expect_entry() {  # version windows-folder
    reg_values "$uninstall_key" >"$work/values"
    check "the uninstall entry exists" test -s "$work/values"
    local row
    for row in "DisplayName|REG_SZ|Olvastra" "DisplayVersion|REG_SZ|$1" "Publisher|REG_SZ|the Olvastra authors" \
        "DisplayIcon|REG_SZ|$2\\Olvastra.exe" "InstallLocation|REG_SZ|$2" \
        "UninstallString|REG_SZ|\"$2\\Uninstall.exe\"" "QuietUninstallString|REG_SZ|\"$2\\Uninstall.exe\" /S" \
        "NoModify|REG_DWORD|0x1" "NoRepair|REG_DWORD|0x1"; do
        check "entry value ${row%%|*}: ${row##*|}" grep -qxF -- "$row" "$work/values" ||
            grep "^${row%%|*}|" "$work/values"
    done
    check "one uninstall entry" test "$(our_entries)" = 1
}

# The installed files in KB, against the entry's EstimatedSize.
expect_estimated_size() {  # folder
    local bytes=0 file size
    for file in "${payload[@]}"; do bytes=$((bytes + $(stat -c %s "$1/$file"))); done
    size=$(value_of EstimatedSize)
    [[ $size =~ ^0x[0-9a-f]+$ ]] && size=$((size))
    check "EstimatedSize is the files' size in KB ($size, files $((bytes / 1024)) KB)" \
        test "$size" -ge $((bytes / 1024)) -a "$size" -le $((bytes / 1024 + ${#payload[@]}))
}

# Runs a command line as a batch file of a user's script would: Wine would
# quote an argument with a space, and the installer takes /D= unquoted.
run_cmd() {  # command-line
    printf '@echo off\r\n%s\r\n' "$1" >"$work/run.bat"
    wine cmd /c "$(winpath "$work/run.bat")" >"$work/run.out" 2>&1
}

# Runs the uninstall command the entry names, as a script would, and waits
# for it: the uninstaller starts a copy of itself from %TEMP% and returns,
# and the copy removes the entry last.
uninstall() {
    reg_values "$uninstall_key" >"$work/values"
    local quiet
    quiet=$(value_of QuietUninstallString)
    run_cmd "$quiet"
    check "the uninstaller starts" test $? -eq 0 || echo "the command: $quiet"
    for _ in $(seq 120); do
        wine reg query "$uninstall_key" >/dev/null 2>&1 || break
        sleep 0.5
    done
    check "the uninstall entry is gone" test "$(our_entries)" = 0
}

# The folders' menu item, a verb of the user's classes. Wine shows those
# keys under HKCU only, not through HKCR.
verb_key='HKCU\Software\Classes\Directory\shell\Olvastra'
expect_folder_verb() {  # windows-folder
    reg_values "$verb_key" >"$work/values"
    check "the folders' menu item: its caption" grep -qxF '(Default)|REG_SZ|Enlarge canvas with Olvastra' \
        "$work/values" || cat "$work/values"
    check "the folders' menu item: the program's icon" grep -qxF "Icon|REG_SZ|$1\\Olvastra.exe" "$work/values"
    reg_values "$verb_key\\command" >"$work/values"
    check "the folders' menu item: its command starts the installed program with the folder" \
        grep -qxF "(Default)|REG_SZ|\"$1\\Olvastra.exe\" \"%1\"" "$work/values" || cat "$work/values"
}
# Menu items on folders that name Olvastra.exe, in this user's classes.
our_verbs() {
    wine reg query 'HKCU\Software\Classes\Directory\shell' /s >"$work/reg.raw" 2>/dev/null
    tr -d '\r' <"$work/reg.raw" | grep -ci 'REG_SZ .*Olvastra\.exe"* "%'
}
# The item's command as Explorer runs it for a folder: the window starts
# with that folder in its field, and closing stores it.
folder_verb_starts_window() {
    local folder="$work/Anims/Walk Cycle" command
    mkdir -p "$folder"
    reg_values "$verb_key\\command" >"$work/values"
    command=$(value_of '(Default)')
    command=${command//%1/$(winpath "$folder")}
    printf '@echo off\r\n%s\r\n' "$command" >"$work/verb.bat"
    wine cmd /c "$(winpath "$work/verb.bat")" >"$work/verb.out" 2>&1 &
    local started=$!
    wine "$driver" expect 'TForm1|Olvastra' Edit1 "$(winpath "$folder")\\" 30000 >"$work/driver.out" 2>&1
    check "the item's command starts the window with the folder in its field" test $? -eq 0 ||
        tr -d '\r' <"$work/driver.out" | grep 'Edit1\|timeout'
    local window
    window=$(xdotool search --onlyvisible --name '^Olvastra$' 2>/dev/null | head -1)
    if [ -n "$window" ]; then xdotool windowfocus "$window" key alt+F4 2>/dev/null; fi
    for _ in $(seq 100); do kill -0 "$started" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$started" 2>/dev/null; then kill "$started"; fi
    wait "$started"
    reg_values 'HKCU\Software\Quendrix\Olvastra' >"$work/values"
    check "closing stores the folder as the remembered one" \
        grep -qxF "Path|REG_SZ|$(winpath "$folder")\\" "$work/values" || cat "$work/values"
    # The user's remembered folder again, for what follows.
    wine regedit /S "$(winpath "$work/before.reg")" >/dev/null 2>&1
}

remembered_folder_stays() {
    reg_values 'HKCU\Software\Quendrix\Olvastra' >"$work/values"
    check "the remembered folder stays" grep -qxF 'Path|REG_SZ|C:\sprites\walk' "$work/values"
}

# ---------------------------------------------------------------- the usual place

wine "$setup" /S >"$work/install.out" 2>&1
check "the silent install succeeds" test $? -eq 0
expect_files "$dir" "installed" "${payload[@]}" Uninstall.exe
expect_entry "$version" "$win_dir"
expect_estimated_size "$dir"

wine "$link_probe" "$(winpath "$shortcut")" >"$work/link.raw" 2>&1
check "a Start menu shortcut of the current user" test $? -eq 0 || cat "$work/link.raw"
tr -d '\r' <"$work/link.raw" >"$work/link"
check "it starts the installed Olvastra.exe" grep -qxF "target $win_dir\\Olvastra.exe" "$work/link" ||
    cat "$work/link"
check "in its folder" grep -qxF "workdir $win_dir" "$work/link"
expect_folder_verb "$win_dir"
folder_verb_starts_window

# The installed program in FOLDER: its window, then the session log beside it.
run_installed() {  # folder
    wine "$1/Olvastra.exe" >"$work/app.out" 2>&1 &
    local app=$! window=
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name '^Olvastra$' 2>/dev/null | head -1)
        [ -n "$window" ] && break
        sleep 0.1
    done
    check "the installed program's window appears" test -n "$window"
    if [ -n "$window" ]; then
        xdotool windowfocus "$window" key alt+F4 2>/dev/null
    fi
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then kill "$app"; fi
    wait "$app"
    check "it closes with exit code 0" test $? -eq 0
    check "its session log lies beside it" grep -q $'^Session Startet: .*\r$' "$1/Olvastra.exe.log"
}
run_installed "$dir"

# The next version over it: the same folder and entry, the files renewed.
printf 'changed since\r\n' >>"$dir/README.txt"
wine "$setup_next" /S >"$work/install.out" 2>&1
check "the next version installs over it" test $? -eq 0
expect_files "$dir" "after the next version" "${payload[@]}" Uninstall.exe Olvastra.exe.log
expect_entry "$next" "$win_dir"
(cd "$(unix_of "$win_local\\Programs")" && ls) >"$work/programs"
check "one program folder of ours" test "$(grep -ci olvastra "$work/programs")" = 1
expect_folder_verb "$win_dir"
check "one folders' menu item after the upgrade" test "$(our_verbs)" = 1

uninstall
check "the program's folder is gone" test ! -e "$dir"
check "the shortcut is gone" test ! -e "$shortcut"
check "the folders' menu item is gone" test "$(our_verbs)" = 0
check "its key too" test -z "$(reg_values "$verb_key")"
check "another program's folder stays" test -f "$(unix_of "$win_local\\Programs\\Other\\keep.txt")"
remembered_folder_stays

# ---------------------------------------------------------------- a folder of the user's

# A folder with a space, holding a file of the user's: the upgrade finds it
# without being told, the uninstall takes only what was installed.
mine="$work/my tools"
mkdir "$mine"
printf 'my notes\r\n' >"$mine/notes.txt"
run_cmd "\"$(winpath "$setup")\" /S /D=$(winpath "$mine")"
check "a silent install into a folder of the user's" test $? -eq 0
expect_files "$mine" "in the user's folder" "${payload[@]}" Uninstall.exe notes.txt
printf 'changed since\r\n' >>"$mine/README.txt"
wine "$setup_next" /S >"$work/install.out" 2>&1
check "the next version installs there too" test $? -eq 0
expect_files "$mine" "after the next version there" "${payload[@]}" Uninstall.exe notes.txt
expect_entry "$next" "$(winpath "$mine")"
expect_folder_verb "$(winpath "$mine")"
check "one folders' menu item after the upgrade there" test "$(our_verbs)" = 1
check "nothing in the usual place" test ! -e "$dir"

uninstall
(cd "$mine" 2>/dev/null && find . -mindepth 1 | sort) >"$work/files"
check "the user's folder keeps only the user's file" test "$(tr "\n" " " <"$work/files")" = "./notes.txt "
check "the user's file unchanged" test "$(cat "$mine/notes.txt")" = $'my notes\r'
check "the shortcut is gone again" test ! -e "$shortcut"
check "the folders' menu item is gone again" test "$(our_verbs)" = 0
remembered_folder_stays

# ---------------------------------------------------------------- a folder named outside the code page

# A folder whose name the ANSI functions turned into "?" (Cyrillic and CJK,
# without a space, so that Wine hands /D= on unquoted): the program starts
# there and writes its session log beside itself, and the uninstall takes
# what was installed. reg.exe prints such a name in the console's code page,
# so the entry is read from regedit's export, which is UTF-16.
script="$work/Инструменты_道具"
wine "$setup" /S "/D=$(winpath "$script")" >"$work/install.out" 2>&1
check "a silent install into a folder named outside the code page" test $? -eq 0
expect_files "$script" "in the folder named outside the code page" "${payload[@]}" Uninstall.exe
run_installed "$script"
wine regedit /E "$(winpath "$work/entry.reg")" "HKEY_CURRENT_USER\\${uninstall_key#HKCU\\}" >/dev/null 2>&1
iconv -f UTF-16 -t UTF-8 "$work/entry.reg" 2>/dev/null | tr -d '\r' >"$work/entry.txt"
location=$(winpath "$script")
check "the entry names the folder as it is" grep -qxF "\"InstallLocation\"=\"${location//\\/\\\\}\"" "$work/entry.txt" ||
    grep InstallLocation "$work/entry.txt"
wine "$script/Uninstall.exe" /S >"$work/uninstall.out" 2>&1
for _ in $(seq 120); do
    wine reg query "$uninstall_key" >/dev/null 2>&1 || break
    sleep 0.5
done
check "its uninstall entry is gone" test "$(our_entries)" = 0
check "the folder named outside the code page is gone" test ! -e "$script"
remembered_folder_stays

finish
