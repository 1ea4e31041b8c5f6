# The Sony echo (menu 5) on rc-loopback: one frame from the kernel's encoder (Debian's ir-ctl)
# is shown with its deviation; <spc> sends it three times, which the kernel decodes, and the
# program does not hear its own frames: after them it shows only timeouts.
. /lib/guest-lib.sh
. "$lirc_dialogue"
device=/dev/lirc0
echo sony >/sys/class/rc/rc0/protocols || fail "the Sony decoder cannot be enabled on rc0"

"$lirc_probe" scancodes "$device" 60 >"$work/decoded" &
decoder=$!
start_dialogue "$rodaziro" "$device"
printf '1\n1\n1\n12\n5\n' >&3
wait_for "q=quit" 1
# Waiting in darkness the program sleeps: far less than a processor, whatever the emulated
# machine's polls cost (benchmarks/README.md gives the figure); then it still shows a frame.
share=$(processor_share "$program")
echo "guest note: the echo waiting 5 s on $device took $share % of a processor"
[ "$share" -lt 50 ] || fail "the echo waiting in darkness took $share % of a processor"
"$ir_ctl" -d "$device" -S sony12:0x10015
wait_for "101010010000(" 1
printf ' ' >&3
wait_for "TTT" 1
# Three capture timeouts after the transmissions: time enough to hear an echo.
before=$(count_of .)
wait_for "." $((before + 3))
printf 'q0\n' >&3
end_dialogue
sleep 0.5
kill "$decoder"
wait "$decoder"

failures=0
after=$(sed -n 's/.*TTT//p' "$work/out" | head -n 1)
case "$after" in
    *"("*) echo "FAIL echo: the program heard its own frames: TTT$after"; failures=$((failures + 1)) ;;
    *) echo "ok echo: after its own frames only '$after'" ;;
esac
frames=$(grep -c '^SONY12 0x10015 ' "$work/decoded")
others=$(grep -v -c '^SONY12 0x10015 ' "$work/decoded")
if [ "$frames" = 4 ] && [ "$others" = 0 ]; then
    echo "ok echo: the kernel decoded ir-ctl's frame and the three sent"
else
    echo "FAIL echo: the kernel decoded $frames frames of sony12:0x10015 (4 wanted) and $others others"
    failures=$((failures + 1))
fi
exit $((failures == 0 ? 0 : 1))
