# Sourced by every guest test: small checks that say what failed.

fail() {
    echo "FAIL: $*"
    exit 1
}

# run_gtest BINARY FILTER: every test the filter selects runs and passes; a skip is a failure,
# since the guest is where these tests must not skip.
run_gtest() {
    "$1" --gtest_filter="$2" >/tmp/gtest.out 2>&1
    gtest_status=$?
    cat /tmp/gtest.out
    [ "$gtest_status" -eq 0 ] || fail "$(basename "$1") --gtest_filter=$2 ended with $gtest_status"
    grep -q '^\[  PASSED  \] [1-9]' /tmp/gtest.out || fail "no test of $2 passed"
    if grep -q '^\[  SKIPPED \]' /tmp/gtest.out; then
        fail "a test of $2 was skipped"
    fi
    # What the tests measured, for the summary.
    grep -v -e '^\[' -e '^Running main' -e '^Note: Google' -e '^$' /tmp/gtest.out |
        sed 's/^/guest note: /'
}

# run_program INPUT ARGUMENTS...: the program with that standard input, as root or, with
# run_as=USER, as that user; its output in /tmp/program.out and /tmp/program.err, its exit status
# in $program_status.
run_program() {
    input="$1"
    shift
    if [ -n "${run_as:-}" ]; then
        printf '%b' "$input" | su -p "$run_as" -c '"$rodaziro" "$@"' sh "$@" \
            >/tmp/program.out 2>/tmp/program.err
    else
        printf '%b' "$input" | "$rodaziro" "$@" >/tmp/program.out 2>/tmp/program.err
    fi
    program_status=$?
    echo "rodaziro $* (as ${run_as:-root}): status $program_status"
    sed 's/^/  out: /' /tmp/program.out
    sed 's/^/  err: /' /tmp/program.err
}

expect_status() {
    [ "$program_status" -eq "$1" ] || fail "status $program_status, expected $1"
}

# expect_text FILE TEXT: the file holds the text.
expect_text() {
    grep -qF -- "$2" "$1" || fail "$1 does not say \"$2\""
}

# keypad_on_lirc DEVICE FILE PREFIX: the command-line keypad on the kernel IR device sends every
# key of the key-code file while lirc_probe reads the device on two more descriptors until the
# last frame has come through. PREFIX.expected holds the keys' frames (lirc_probe expect),
# PREFIX.decoded the kernel's decoded ones, PREFIX.mode2 the raw light, PREFIX.out and PREFIX.err
# the program's output; its exit status is in $keypad_status.
keypad_on_lirc() {
    "$lirc_probe" expect "$2" >"$3.expected" || fail "lirc_probe expect $2"
    keypad_keys=$(cut -d' ' -f1 "$3.expected" | tr -d '\n')
    [ -n "$keypad_keys" ] || fail "no keys in $2"
    "$lirc_probe" scancodes "$1" 60 >"$3.decoded" &
    keypad_decoder=$!
    "$lirc_probe" mode2 "$1" 60 >"$3.mode2" &
    keypad_raw=$!
    sleep 0.5
    printf '%s\r' "$keypad_keys" | RODAZIRO_COM1="$1" "$rodaziro" 1 1 "$2" >"$3.out" 2>"$3.err"
    keypad_status=$?
    sleep 0.5
    kill "$keypad_decoder" "$keypad_raw"
    wait "$keypad_decoder" "$keypad_raw"
}

# held_keys FILE.sny: rc0 makes every key of the key-code file a key press (a keymap loaded by
# Debian's ir-keytable), so that the kernel judges which frames repeat a key still held and flags
# them (lirc_probe check ... held): rc-core lets a key go when no frame of it has come within the
# receive timeout (15 ms, as the program sets it) and the Sony repeat period (100 ms).
# no_held_keys clears the keymap again, for the tests after.
held_keys() {
    [ -d /sys/module/evdev ] || load-modules evdev || fail "evdev, which key presses need, does not load"
    "$lirc_probe" expect "$1" | awk '{
        if (NR == 1) printf "[[protocols]]\nname = \"held\"\nprotocol = \"sony\"\nvariant = \"%s\"\n[protocols.scancodes]\n", tolower($2)
        printf "%s = \"KEY_PROG1\"\n", $3
    }' >/tmp/held-keys.toml
    "$ir_keytable" -s rc0 -c -w /tmp/held-keys.toml >/tmp/held-keys.out 2>&1 ||
        fail "ir-keytable does not load the keymap: $(cat /tmp/held-keys.out)"
}

no_held_keys() {
    "$ir_keytable" -s rc0 -c >/dev/null 2>&1
    echo sony >/sys/class/rc/rc0/protocols
}

# wait_for_text FILE TEXT: waits up to ten seconds for FILE to hold TEXT.
wait_for_text() {
    tries=0
    until grep -qF -- "$2" "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "$1 never showed \"$2\": $(tail -c 300 "$1")"
        sleep 0.1
    done
}

# unload_loopback_under PID: rc-loopback unloaded while the process PID uses it; its exit status
# in $removed_status (it is killed when it has not ended ten seconds later).
unload_loopback_under() {
    rmmod rc_loopback || fail "rmmod rc_loopback failed"
    (sleep 10 && kill -KILL "$1") 2>/dev/null &
    watchdog=$!
    wait "$1"
    removed_status=$?
    kill "$watchdog" 2>/dev/null
}

# reload_loopback DEVICE: rc-loopback loaded again after a test unloaded it, and DEVICE back.
reload_loopback() {
    load-modules rc-loopback || fail "rc-loopback does not load again"
    tries=0
    until [ -c "$1" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 50 ] || fail "$1 does not come back"
        sleep 0.1
    done
}

# expect_one_failure FILE PREFIX: FILE says once that the device failed, in a line that begins
# with PREFIX, and no "sent" line follows that one.
expect_one_failure() {
    failures=$(grep -c "^$2.* failed: " "$1")
    [ "$failures" = 1 ] || fail "$failures lines say the device failed, not one"
    after=$(awk -v failed="$2" '
        index($0, failed) == 1 && / failed: / { seen = 1; next }
        seen && /sent / { count++ }
        END { print count + 0 }' "$1")
    [ "$after" = 0 ] || fail "$after \"sent\" lines after the failure"
}

# expected_keys FILE NAME...: lirc_probe's expected line of each named key (as the file holds
# it), in the order given.
expected_keys() {
    expected_file=$1
    shift
    all_keys=$(mktemp)
    "$lirc_probe" expect "$expected_file" >"$all_keys" || fail "lirc_probe expect $expected_file"
    for name in "$@"; do
        awk -v name="$name" '{ line = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", line) }
            line == name { print; exit }' "$all_keys"
    done
    rm -f "$all_keys"
}

# judge_decoded PREFIX FRAMES COMMAND...: runs the command, which must end with 0 and write
# nothing on standard output, while lirc_probe reads the kernel's decoded frames on $device; then
# checks them against PREFIX.expected, FRAMES frames a key, the frames of a key one held key to
# the kernel (held_keys of the key-code file comes first), and notes the spacing against the
# 45 ms raster for the summary.
judge_decoded() {
    prefix=$1
    frames=$2
    shift 2
    "$lirc_probe" scancodes "$device" 60 >"$prefix.decoded" &
    decoder=$!
    sleep 0.5
    "$@" >"$prefix.out" 2>"$prefix.err"
    status=$?
    sleep 0.5
    kill "$decoder"
    wait "$decoder"
    sed 's/^/  err: /' "$prefix.err"
    [ "$status" = 0 ] || fail "$* ended with $status: $(head -c 200 "$prefix.out")"
    [ -s "$prefix.out" ] && fail "$* wrote on standard output: $(head -c 200 "$prefix.out")"
    "$lirc_probe" check "$prefix.expected" "$prefix.decoded" "$frames" 45000 held \
        >"$prefix.check"
    check_status=$?
    cat "$prefix.check"
    [ "$check_status" = 0 ] || fail "$*: the kernel's decoder saw other frames"
    echo "guest note: $*: $(tail -n 1 "$prefix.check")"
}

# processor_share PID: the share in percent of one processor that process PID takes over the 5 s
# after a second's settling; /proc/PID/stat counts its user and system time in hundredths of a
# second (USER_HZ).
processor_share() {
    sleep 1
    before=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
    sleep 5
    echo $((($(awk '{ print $14 + $15 }' "/proc/$1/stat") - before) * 100 / 500))
}
