# A kernel IR device that goes away while sny send sends: rc-loopback is unloaded in the middle
# of a hundred frames a key. sny says once, with the device's reason, that the device failed,
# sends nothing more and ends with status 1. rc-loopback is loaded again for the tests after.
. /lib/guest-lib.sh
device=/dev/lirc0
work=$(mktemp -d)
[ -e "$device" ] || load-modules rc-loopback ir-sony-decoder || fail "load-modules failed"

# 100 frames of power, then of volume up: nine seconds of sending.
RODAZIRO_COM1="$device" "$sny" send --verbose --count 100 "$examples/tv.sny" power "volume up" \
    >"$work/out" 2>"$work/err" &
sender=$!
wait_for_text "$work/err" "sent 'power'"
unload_loopback_under "$sender"
status=$removed_status
echo "status $status"
sed 's/^/  err: /' "$work/err" | grep -v "sent 'power'"

reload_loopback "$device"

[ "$status" = 1 ] || fail "sny send ended with $status, not 1"
[ -s "$work/out" ] && fail "sny send wrote on standard output"
expect_one_failure "$work/err" "sny: COM1: $device: "
grep -q "^rodaziro:" "$work/err" && fail "a line in another program's name"
grep -qF "sent 'volume up'" "$work/err" && fail "volume up was sent after the device went"
echo "ok removed: said once ($(grep "failed: " "$work/err")), nothing more sent, status 1"
