#!/bin/sh
# Runs inside the test guest, as root, with rc-loopback and ir-sony-decoder loaded:
#   guest-tests.sh RODAZIRO LIRC_PROBE EXAMPLES_DIR [DEVICE]
# For every key-code file the command-line keypad on the loopback sends every key; a second
# descriptor reads the kernel's decoded frames (three per key, the protocol and scancode of the
# key line, on the 45 ms raster) and a third the raw light, which must equal what the simulated
# port records for the same keys. Exit status 0 when all of it holds.
set -u
rodaziro=$1
probe=$2
examples=$3
device=${4:-/dev/lirc0}
bound_us=${RODAZIRO_RASTER_BOUND_US:-2000}
tolerance_us=${RODAZIRO_LIGHT_TOLERANCE_US:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# One line "p s p ... p" a frame: items between spaces longer than 5 ms or timeout reports.
frames() {
    awk '
        /^# timeout/ { if (line != "") print line; line = ""; next }
        $1 == "space" && $2 > 5000 { if (line != "") print line; line = ""; next }
        $1 == "space" && line == "" { next }
        $1 == "pulse" || $1 == "space" { line = line (line == "" ? "" : " ") $2 }
        END { if (line != "") print line }
    ' "$1"
}

# The same frames with the same elements. The two runs poll the same timer from a different
# phase, so an edge may differ by the few microseconds of one poll; nothing more.
same_light() {
    awk -v tolerance="$tolerance_us" '
        NR == FNR { sim[FNR] = $0; simCount = FNR; next }
        {
            count = FNR
            n = split(sim[FNR], expected, " ")
            if (n != NF) { print "frame " FNR ": " NF " elements, the simulated port " n; bad = 1; next }
            for (i = 1; i <= NF; i++) {
                d = $i - expected[i]
                if (d > tolerance || -d > tolerance) {
                    print "frame " FNR " element " i ": " $i " us, the simulated port " expected[i]
                    bad = 1
                }
            }
        }
        END {
            if (count != simCount) { print count " frames, the simulated port " simCount; bad = 1 }
            exit bad
        }' "$1" "$2"
}

for file in "$examples"/tv.sny "$examples"/av-receiver.sny "$examples"/blu-ray.sny; do
    name=$(basename "$file" .sny)
    "$probe" expect "$file" > "$work/$name.expected" || exit 2
    keys=$(cut -d' ' -f1 "$work/$name.expected" | tr -d '\n')
    count=$(wc -l < "$work/$name.expected")
    # Three frames of 45 ms a key, and time to start and to end.
    seconds=$(awk -v n="$count" 'BEGIN { print n * 3 * 0.045 + 6 }')
    "$probe" scancodes "$device" "$seconds" > "$work/$name.decoded" &
    decoder=$!
    "$probe" mode2 "$device" "$seconds" > "$work/$name.mode2" &
    raw=$!
    sleep 1
    printf '%s\r' "$keys" | RODAZIRO_COM1="$device" "$rodaziro" 1 1 "$file" \
        > "$work/$name.out" 2> "$work/$name.err"
    status=$?
    wait "$decoder" "$raw"
    if [ "$status" != 0 ]; then
        echo "FAIL $name: rodaziro ended with $status: $(cat "$work/$name.err")"
        failures=$((failures + 1))
        continue
    fi
    if ! "$probe" check "$work/$name.expected" "$work/$name.decoded" 3 45000 "$bound_us"; then
        failures=$((failures + 1))
    fi
    printf '%s\r' "$keys" | RODAZIRO_CLOCK=fast RODAZIRO_SIM_TX="$work/$name.sim" \
        "$rodaziro" 1 1 "$file" > /dev/null 2>&1
    frames "$work/$name.sim" > "$work/$name.sim-frames"
    frames "$work/$name.mode2" > "$work/$name.lirc-frames"
    if same_light "$work/$name.sim-frames" "$work/$name.lirc-frames" > "$work/$name.diff"; then
        echo "ok $name: $(wc -l < "$work/$name.lirc-frames") frames of light as the simulated port records them"
    else
        echo "FAIL $name: the loopback's light differs from the simulated port's recording:"
        head -n 10 "$work/$name.diff"
        failures=$((failures + 1))
    fi
done
exit $((failures == 0 ? 0 : 1))
