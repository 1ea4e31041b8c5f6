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

# waits up to ten seconds for FILE to hold TEXT
wait_for_text() {
    tries=0
    until grep -qF -- "$2" "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "$1 never showed \"$2\": $(tail -c 300 "$1")"
        sleep 0.1
    done
}

wait_for_text "$work/out" "<ret> to quit"
# 60 presses of power, three frames each on the 45 ms raster: 8 s of sending.
printf '%060d' 0 | tr 0 a >&3
wait_for_text "$work/err" "sent 'power'"
rmmod rc_loopback || fail "rmmod rc_loopback failed"
(sleep 10 && kill -KILL "$program") 2>/dev/null &
watchdog=$!
wait "$program"
status=$?
kill "$watchdog" 2>/dev/null
exec 3>&-
echo "status $status"
sed 's/^/  err: /' "$work/err"

load-modules rc-loopback || fail "rc-loopback does not load again"
tries=0
until [ -c "$device" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || fail "$device does not come back"
    sleep 0.1
done

[ "$status" = 1 ] || fail "the program ended with $status, not 1"
failures=$(grep -c "^rodaziro: COM1: $device: .* failed: " "$work/err")
[ "$failures" = 1 ] || fail "$failures lines say the device failed, not one"
grep -q "carrier" "$work/err" && fail "a word of the carrier, after the device went"
after=$(awk -v failed="rodaziro: COM1: $device: " '
    index($0, failed) == 1 && / failed: / { seen = 1; next }
    seen && /sent / { count++ }
    END { print count + 0 }' "$work/err")
[ "$after" = 0 ] || fail "$after \"sent\" lines after the failure"
echo "ok removed: said once ($(grep "failed: " "$work/err")), nothing more sent, status 1"
