# rodazirod on rc-loopback (/dev/lirc0), judged by Debian's irsend and irw and the kernel's Sony
# decoder: irsend's keys reach the decoder as the keypad sends them (1 + max(n, 2) frames, one
# held key to the kernel), the frames a remote sends (ir-ctl, the kernel's encoder) come to irw
# as lircd broadcasts them with the press counted, the service's own frames that the loopback
# brings back never do, idle it sleeps, SET_TRANSMITTERS chooses the device's emitters, SIGTERM
# ends it with 0 and its socket gone, and a device removed in the middle of a send ends it with 1
# after irsend had its ERROR.
. /lib/guest-lib.sh
device=/dev/lirc0
work=$(mktemp -d)
socket="$work/lircd"
[ -e "$device" ] || load-modules rc-loopback ir-sony-decoder || fail "load-modules failed"
echo sony >/sys/class/rc/rc0/protocols || fail "the Sony decoder cannot be enabled on rc0"

# start_service NAME: rodazirod on the device, serving tv.sny and av-receiver.sny, its standard
# error in $work/NAME.err, and irw connected, its lines in $work/NAME.irw.
start_service() {
    errors="$work/$1.err"
    shown="$work/$1.irw"
    RODAZIRO_COM1="$device" "$rodazirod" --verbose --socket "$socket" "$examples/tv.sny" \
        "$examples/av-receiver.sny" >"$work/$1.out" 2>"$errors" &
    service=$!
    wait_for_text "$errors" "rodazirod: serving 2 remotes"
    "$irw" "$socket" >"$shown" 2>&1 &
    irw_pid=$!
    wait_for_text "$errors" "rodazirod: client 1 connected"
}

start_service first
grep -q "simulated" "$errors" && fail "the service took $device for the simulated port"

# Idle, listening on the device with irw connected, the service sleeps: far less than a
# processor, whatever the emulated machine's polls cost (benchmarks/README.md gives the figure).
share=$(processor_share "$service")
echo "guest note: rodazirod idle 5 s on $device took $share % of a processor"
[ "$share" -lt 50 ] || fail "rodazirod idle took $share % of a processor"
echo "ok idle: it sleeps while it listens"

expected_keys "$examples/tv.sny" power "volume up" >"$work/once.expected"
held_keys "$examples/tv.sny"
judge_decoded "$work/once" 3 "$irsend" -d "$socket" SEND_ONCE tv power volume_up
echo "ok send: SEND_ONCE of two keys, three frames each"
expected_keys "$examples/tv.sny" mute >"$work/count.expected"
judge_decoded "$work/count" 6 "$irsend" -d "$socket" --count=5 SEND_ONCE tv mute
echo "ok send: --count=5 sends six frames"
expected_keys "$examples/av-receiver.sny" power >"$work/av.expected"
held_keys "$examples/av-receiver.sny"
judge_decoded "$work/av" 3 "$irsend" -d "$socket" SEND_ONCE av-receiver power
echo "ok send: a 15-bit remote beside the 12-bit one"

# A remote's three frames of mute, by the kernel's encoder: irw shows them counted, and none of
# the frames the service sent itself, which the loopback brought back to its receiver.
"$sny" export --to irctl "$examples/tv.sny" | grep '# mute$' >"$work/mute.sh"
PATH="$(dirname "$ir_ctl"):$PATH" sh "$work/mute.sh" || fail "ir-ctl did not send mute"
wait_for_text "$shown" "0000000000000290 02 mute tv"
sleep 0.5
sed 's/^/  irw: /' "$shown"
printf '0000000000000290 %s mute tv\n' 00 01 02 >"$work/irw.expected"
cmp -s "$shown" "$work/irw.expected" ||
    fail "irw showed other lines than the remote's three frames of mute"
echo "ok receive: a remote's press of mute shown as 00, 01, 02; none of the service's own frames"

# rc-loopback brings back only what its first emitter sends.
"$irsend" -d "$socket" SET_TRANSMITTERS 2 || fail "SET_TRANSMITTERS 2 refused"
"$lirc_probe" scancodes "$device" 60 >"$work/second.decoded" &
decoder=$!
sleep 0.5
"$irsend" -d "$socket" SEND_ONCE tv power || fail "irsend on the second emitter failed"
sleep 0.5
kill "$decoder"
wait "$decoder"
[ -s "$work/second.decoded" ] && fail "the second emitter's frames came back: $(cat "$work/second.decoded")"
"$irsend" -d "$socket" SET_TRANSMITTERS 1 3 && fail "SET_TRANSMITTERS 1 3 taken on a device of two emitters"
"$irsend" -d "$socket" SET_TRANSMITTERS 1 || fail "SET_TRANSMITTERS 1 refused"
expected_keys "$examples/tv.sny" "volume down" >"$work/first.expected"
held_keys "$examples/tv.sny"
judge_decoded "$work/first" 3 "$irsend" -d "$socket" SEND_ONCE tv volume_down
no_held_keys
echo "ok transmitters: the second emitter sends past the loopback, the first through it, a third refused"

kill -TERM "$service"
wait "$service"
status=$?
sed 's/^/  err: /' "$errors"
[ "$status" = 0 ] || fail "SIGTERM ended the service with $status"
[ -e "$socket" ] && fail "the socket is still there after SIGTERM"
kill "$irw_pid" 2>/dev/null
wait "$irw_pid" 2>/dev/null
echo "ok end: SIGTERM ended it with 0 and its socket gone"

# The device goes in the middle of a long send: irsend has its ERROR, the service ends with 1.
start_service removed
"$irsend" -d "$socket" --count=100 SEND_ONCE tv power >"$work/removed.out" 2>&1 &
sender=$!
wait_for_text "$errors" "sent 'power'"
unload_loopback_under "$service"
status=$removed_status
wait "$sender"
sender_status=$?
reload_loopback "$device"
sed 's/^/  err: /' "$errors"
[ "$status" = 1 ] || fail "the removed device ended the service with $status, not 1"
[ "$sender_status" != 0 ] || fail "irsend succeeded though the device went"
expect_text "$work/removed.out" "transmission failed"
[ -e "$socket" ] && fail "the socket is still there after the device failed"
kill "$irw_pid" 2>/dev/null
wait "$irw_pid" 2>/dev/null
echo "ok removed: irsend had 'transmission failed', the service ended with 1, its socket gone"
