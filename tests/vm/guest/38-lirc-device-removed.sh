# A kernel IR device that goes away in the middle of a send: rc-loopback is unloaded while the
# command-line keypad sends a key press after key press. The program says once, with the
# device's reason, that the device failed, sends nothing more (no "sent" line after that one, no
# word of the carrier) and ends with status 1. rc-loopback is loaded again for the tests after.
. /lib/guest-lib.sh
device=/dev/lirc0
work=$(mktemp -d)
mkfifo "$work/in"
RODAZIRO_VERBOSE=1 RODAZIRO_COM1="$device" "$rodaziro" 1 1 "$examples/tv.sny" \
    <"$work/in" >"$work/out" 2>"$work/err" &
program=$!
exec 3>"$work/in"

wait_for_text "$work/out" "<ret> to quit"
# 60 presses of power, three frames each on the 45 ms raster: 8 s of sending.
printf '%060d' 0 | tr 0 a >&3
wait_for_text "$work/err" "sent 'power'"
unload_loopback_under "$program"
status=$removed_status
exec 3>&-
echo "status $status"
sed 's/^/  err: /' "$work/err"

reload_loopback "$device"

[ "$status" = 1 ] || fail "the program ended with $status, not 1"
expect_one_failure "$work/err" "rodaziro: COM1: $device: "
grep -q "carrier" "$work/err" && fail "a word of the carrier, after the device went"
echo "ok removed: said once ($(grep "failed: " "$work/err")), nothing more sent, status 1"
