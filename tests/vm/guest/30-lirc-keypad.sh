# The command-line keypad on rc-loopback (/dev/lirc0) sends every key of three key-code files.
# A second descriptor reads the kernel's decoded frames (LIRC_MODE_SCANCODE): three a key, the
# protocol and scancode of its key line, and nothing else, the three one held key to the kernel.
# A third reads the raw light (LIRC_MODE_MODE2), which must equal what the simulated port records
# for the same keys.
. /lib/guest-lib.sh
device=/dev/lirc0
# Each key's three frames must come on time to be one held key to the kernel, which judges it
# (held_keys). How close they keep to the 45 ms raster depends on how promptly the host runs the
# emulated CPUs: benchmarks/run-loopback-benchmark reports it.
period_us=45000
# The simulated port and the device count the same edges from a different phase of the pacing,
# so an edge may differ by the few microseconds of one poll; nothing more.
tolerance_us=5
work=$(mktemp -d)
echo sony >/sys/class/rc/rc0/protocols || fail "the Sony decoder cannot be enabled on rc0"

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

# The same frames with the same elements, each within the tolerance.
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

failures=0
for name in tv av-receiver blu-ray; do
    file="$examples/$name.sny"
    held_keys "$file"
    keypad_on_lirc "$device" "$file" "$work/$name"
    status=$keypad_status
    if [ "$status" != 0 ]; then
        echo "FAIL $name: rodaziro ended with $status: $(cat "$work/$name.err")"
        failures=$((failures + 1))
        continue
    fi
    "$lirc_probe" check "$work/$name.expected" "$work/$name.decoded" 3 "$period_us" held \
        >"$work/$name.check"
    check_status=$?
    cat "$work/$name.check"
    [ "$check_status" = 0 ] || failures=$((failures + 1))
    echo "guest note: keypad $name.sny on $device: $(tail -n 1 "$work/$name.check")"
    printf '%s\r' "$keypad_keys" | RODAZIRO_CLOCK=fast RODAZIRO_SIM_TX="$work/$name.sim" \
        "$rodaziro" 1 1 "$file" >/dev/null 2>&1 || fail "the simulated run of $name ended with $?"
    frames "$work/$name.sim" >"$work/$name.sim-frames"
    frames "$work/$name.mode2" >"$work/$name.lirc-frames"
    if same_light "$work/$name.sim-frames" "$work/$name.lirc-frames" >"$work/$name.diff"; then
        echo "ok $name: $(wc -l <"$work/$name.lirc-frames") frames of light as the simulated port records them"
    else
        echo "FAIL $name: the loopback's light differs from the simulated port's recording:"
        head -n 10 "$work/$name.diff"
        failures=$((failures + 1))
    fi
done
no_held_keys
[ "$failures" = 0 ] || fail "$failures of the checks above"
