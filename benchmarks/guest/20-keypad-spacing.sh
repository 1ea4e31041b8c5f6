# Frame-spacing error of the command-line keypad on rc-loopback: every key of the three example
# key-code files, in rounds, by the kernel's decode timestamps against the 45 ms raster.
. /lib/guest-lib.sh
. "$benchmark_settings/counts.sh"
device=/dev/lirc0
work=$(mktemp -d)
echo sony >/sys/class/rc/rc0/protocols || fail "the Sony decoder cannot be enabled on rc0"
: >"$work/all.expected"
: >"$work/all.decoded"
round=0
while [ "$round" -lt "$spacing_rounds" ]; do
    round=$((round + 1))
    for name in tv av-receiver blu-ray; do
        keypad_on_lirc "$device" "$examples/$name.sny" "$work/$name"
        [ "$keypad_status" = 0 ] || fail "rodaziro ended with $keypad_status: $(cat "$work/$name.err")"
        cat "$work/$name.expected" >>"$work/all.expected"
        cat "$work/$name.decoded" >>"$work/all.decoded"
    done
done
# This measures; guest test 30 judges.
"$lirc_probe" check "$work/all.expected" "$work/all.decoded" 3 45000 \
    >"$work/check" || fail "the decoded frames do not match the keys: $(cat "$work/check")"
cat "$work/check"
echo "guest note: keypad spacing on $device: $(tail -n 1 "$work/check")"
