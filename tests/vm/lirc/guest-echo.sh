#!/bin/sh
# Runs inside the test guest, as root, with rc-loopback and ir-sony-decoder loaded and Debian's
# ir-ctl (v4l-utils):
#   guest-echo.sh RODAZIRO LIRC_PROBE [DEVICE]
# The Sony echo (menu 5) on the loopback: one frame from the kernel's encoder is shown with its
# deviation; <spc> sends it three times, which the kernel decodes, and the program does not hear
# its own frames: after them it shows only timeouts. Exit status 0 when all of it holds.
set -u
rodaziro=$1
probe=$2
device=${3:-/dev/lirc0}
. "$(dirname "$0")/dialogue.sh"


"$probe" scancodes "$device" 12 > "$work/decoded" &
decoder=$!
start_dialogue "$rodaziro" "$device"
printf '1\n1\n1\n12\n5\n' >&3
wait_for "q=quit" 1
ir-ctl -d "$device" -S sony12:0x10015
wait_for "101010010000(" 1
printf ' ' >&3
wait_for "TTT" 1
# Three capture timeouts after the transmissions: time enough to hear an echo.
before=$(grep -a -o -F "." "$work/out" | wc -l)
wait_for "." $((before + 3))
printf 'q0\n' >&3
end_dialogue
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
