#!/usr/bin/env bash
# Makes the Windows download with CPack, as "cmake --build --preset windows
# --target package" does, and checks it: its exact entries, that both
# programs need only DLLs that Windows ships, and what their resources say
# when Windows reads them (the probe, under Wine).
#   package_tests.sh BUILD_DIR VERSION RESOURCE_PROBE
set -u
build=$1
version=$2
probe=$3
source "$(dirname "$0")/checks.sh" package
winpath() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

# The package, made in a folder of its own.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1
check "cpack makes the package" test $? -eq 0 || cat "$work/cpack.log"
folder=Olvastra-$version-win64
zip=$work/out/$folder.zip
check "the package is $folder.zip" test -f "$zip"

(cd "$work" && cmake -E tar tf "$zip" | sort) >"$work/entries"
printf '%s\n' "$folder/LICENSE" "$folder/Olvastra.exe" "$folder/README.txt" "$folder/olvastra-cli.exe" |
    sort >"$work/expected"
check "entries: one folder with the two programs, README.txt and LICENSE" cmp -s "$work/entries" "$work/expected" ||
    diff "$work/expected" "$work/entries"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
unpacked=$work/unpacked/$folder

# Each DLL a program imports is one of Windows' own: no compiler run-time,
# nothing to ship beside it.
windows_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comctl32.dll
    comdlg32.dll msimg32.dll msvcrt.dll shlwapi.dll version.dll ws2_32.dll "
for exe in Olvastra.exe olvastra-cli.exe; do
    x86_64-w64-mingw32-objdump -p "$unpacked/$exe" >"$work/headers" 2>&1
    check "$exe: objdump reads it" test $? -eq 0
    mapfile -t dlls < <(sed -n 's/^\s*DLL Name: //p' "$work/headers" | tr 'A-Z' 'a-z' | sort -u)
    echo "$exe imports: ${dlls[*]}"
    check "$exe imports DLLs" test "${#dlls[@]}" -gt 0
    for dll in "${dlls[@]}"; do
        check "$exe: $dll is one of Windows' own" test "${windows_dlls/ $dll /}" != "$windows_dlls"
    done
done

# The README says what the program does, the undo store, the command's
# options and where the session log goes.
readme=$unpacked/README.txt
check "README in Windows line ends" grep -q $'\r$' "$readme"
for text in "Start resizing" ".olvastra" "Olvastra.exe.log" '%LOCALAPPDATA%\VirtualStore\' "olvastra-cli"; do
    check "README mentions $text" grep -qF -- "$text" "$readme"
done
check "LICENSE: MIT, the Olvastra authors, 2026" grep -q "Copyright (c) 2026 the Olvastra authors" "$unpacked/LICENSE"

# The command of the package prints the version its resources carry.
wine "$unpacked/olvastra-cli.exe" --version >"$work/version.raw" 2>&1
check "olvastra-cli.exe --version" test "$(tr -d '\r' <"$work/version.raw")" = "olvastra-cli $version"
wine "$unpacked/olvastra-cli.exe" --help >"$work/help.raw" 2>&1
mapfile -t options < <(tr -d '\r' <"$work/help.raw" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
check "--help names options" test "${#options[@]}" -ge 5
for option in "${options[@]}"; do
    check "README describes $option" grep -qE -- "^  $option( |$)" "$readme"
done

# The resources, as Windows reads them. One row per program and value.
probe_of() {  # exe
    wine "$probe" "$(winpath "$unpacked/$1")" >"$work/probe.raw" 2>"$work/probe.err"
    local code=$?
    tr -d '\r' <"$work/probe.raw" >"$work/probe-$1"
    return $code
}
expected_lines=(
    "Olvastra.exe|fixed $version.0 $version.0"
    "Olvastra.exe|string CompanyName=the Olvastra authors"
    "Olvastra.exe|string FileVersion=$version"
    "Olvastra.exe|string LegalCopyright=Copyright (c) 2026 the Olvastra authors"
    "Olvastra.exe|string OriginalFilename=Olvastra.exe"
    "Olvastra.exe|string ProductName=Olvastra"
    "Olvastra.exe|string ProductVersion=$version"
    "Olvastra.exe|manifests 1"
    "Olvastra.exe|icon 16x16 32"
    "Olvastra.exe|icon 32x32 32"
    "Olvastra.exe|icon 48x48 32"
    "Olvastra.exe|icon 256x256 32"
    "Olvastra.exe|dpiAware true"
    "Olvastra.exe|longPathAware true"
    "olvastra-cli.exe|fixed $version.0 $version.0"
    "olvastra-cli.exe|string CompanyName=the Olvastra authors"
    "olvastra-cli.exe|string FileVersion=$version"
    "olvastra-cli.exe|string LegalCopyright=Copyright (c) 2026 the Olvastra authors"
    "olvastra-cli.exe|string OriginalFilename=olvastra-cli.exe"
    "olvastra-cli.exe|string ProductName=Olvastra"
    "olvastra-cli.exe|string ProductVersion=$version"
    "olvastra-cli.exe|manifests 1"
    "olvastra-cli.exe|longPathAware true"
)
for exe in Olvastra.exe olvastra-cli.exe; do
    probe_of "$exe"
    check "$exe: the probe reads its resources" test $? -eq 0 || cat "$work/probe.err"
    echo "--- $exe:"
    cat "$work/probe-$exe"
    check "$exe: a description of the file" grep -qE '^string FileDescription=.{10,}' "$work/probe-$exe"
done
for row in "${expected_lines[@]}"; do
    exe=${row%%|*}
    check "$exe: $(cut -c1-60 <<<"${row#*|}")" grep -qxF -- "${row#*|}" "$work/probe-$exe"
done
check "Olvastra.exe: its manifest brings Common Controls 6" \
    grep -qiE '^comctl32 [a-z0-9]+_microsoft\.windows\.common-controls_6595b64144ccf1df_6\.0\.' "$work/probe-Olvastra.exe"
# Exactly four images in the icon, and no second manifest from the tool chain.
check "Olvastra.exe: four icon images" test "$(grep -c '^icon ' "$work/probe-Olvastra.exe")" -eq 4

finish
