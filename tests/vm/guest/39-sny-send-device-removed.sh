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
tries=0
until grep -qF "sent 'power'" "$work/err"; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "sny send never sent: $(tail -c 300 "$work/err")"
    sleep 0.1
done
rmmod rc_loopback || fail "rmmod rc_loopback failed"
(sleep 10 && kill -KILL "$sender") 2>/dev/null &
watchdog=$!
wait "$sender"
status=$?
kill "$watchdog" 2>/dev/null
echo "status $status"
sed 's/^/  err: /' "$work/err" | grep -v "sent 'power'"

load-modules rc-loopback || fail "rc-loopback does not load again"
tries=0
until [ -c "$device" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || fail "$device does not come back"
    sleep 0.1
done

[ "$status" = 1 ] || fail "sny send ended with $status, not 1"
[ -s "$work/out" ] && fail "sny send wrote on standard output"
failures=$(grep -c "^sny: COM1: $device: .* failed: " "$work/err")
[ "$failures" = 1 ] || fail "$failures lines say the device failed, not one"
grep -q "^rodaziro:" "$work/err" && fail "a line in another program's name"
after=$(awk -v failed="sny: COM1: $device: " '
    index($0, failed) == 1 && / failed: / { seen = 1; next }
    seen && /sent / { count++ }
    END { print count + 0 }' "$work/err")
[ "$after" = 0 ] || fail "$after \"sent\" lines after the failure"
grep -qF "sent 'volume up'" "$work/err" && fail "volume up was sent after the device went"
echo "ok removed: said once ($(grep "failed: " "$work/err")), nothing more sent, status 1"
