# Frame-spacing error of the command-line keypad on rc-loopback: every key of the three example
# key-code files, in rounds, by the kernel's decode timestamps against the 45 ms raster; for each
# file and for all of them.
. /lib/guest-lib.sh
. "$benchmark_settings/counts.sh"
device=/dev/lirc0
work=$(mktemp -d)
echo sony >/sys/class/rc/rc0/protocols || fail "the Sony decoder cannot be enabled on rc0"
names="tv av-receiver blu-ray"
for name in $names all; do
    : >"$work/$name.all-expected"
    : >"$work/$name.all-decoded"
done
round=0
while [ "$round" -lt "$spacing_rounds" ]; do
    round=$((round + 1))
    for name in $names; do
        keypad_on_lirc "$device" "$examples/$name.sny" "$work/$name"
        [ "$keypad_status" = 0 ] || fail "rodaziro ended with $keypad_status: $(cat "$work/$name.err")"
        for into in "$name" all; do
            cat "$work/$name.expected" >>"$work/$into.all-expected"
            cat "$work/$name.decoded" >>"$work/$into.all-decoded"
        done
    done
done
# This measures; guest test 30 judges.
for name in $names all; do
    "$lirc_probe" check "$work/$name.all-expected" "$work/$name.all-decoded" 3 45000 \
        >"$work/$name.check" || fail "the decoded frames do not match the keys: $(cat "$work/$name.check")"
    echo "guest note: keypad spacing on $device, $name: $(tail -n 1 "$work/$name.check")"
done
