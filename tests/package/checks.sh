# What the package scripts share: a work folder removed at the end, `check`,
# and the closing "N passed, N failed" line. Source it:
#   source checks.sh NAME      # $work is /tmp/olvastra-NAME.XXXXXX
work=$(mktemp -d "/tmp/olvastra-$1.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() {  # check NAME COMMAND...: passes when the command succeeds
    local name=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; return 1; fi
}

# The closing line; as the script's last command, its exit code too.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
