# What the script tests of the command share. Source it after setting
# cli_program, frames_program and work; it sets passed and failed.
passed=0
failed=0

# Runs a program of the build; Wine's output always goes to files, never
# pipes, and loses the CRs of Windows line ends afterwards. A command in
# $limit (timeout N) goes before it.
limit=
run() {  # run PROGRAM OUT ERR ARGS...
    local program=$1 out=$2 err=$3 code
    shift 3
    if [[ $program == *.exe ]]; then
        $limit wine "$program" "$@" >"$out.raw" 2>"$err.raw"
        code=$?
        tr -d '\r' <"$out.raw" >"$out"; tr -d '\r' <"$err.raw" >"$err"
        rm -f "$out.raw" "$err.raw"
        return $code
    fi
    $limit "$program" "$@" >"$out" 2>"$err"
}
# The separator the program writes into the paths it prints.
sep=/
[[ $cli_program == *.exe ]] && sep='\'
cli() { run "$cli_program" "$work/stdout" "$work/stderr" "$@"; }
make_frames() { run "$frames_program" "$work/frames.out" "$work/frames.err" "$@"; }

check() {  # check NAME COMMAND...: passes when the command succeeds
    local name=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}
# The little-endian 32-bit field at an offset of a file.
field32() { od -An -t d4 -j "$2" -N 4 "$1" | tr -d ' '; }
field16() { od -An -t d2 -j "$2" -N 2 "$1" | tr -d ' '; }
