# sny send and sny devices on rc-loopback (/dev/lirc0), the kernel's Sony decoder judging: keys
# by name (the lircd form too) and by count reach the decoder in order, each frame the scancode
# of its key line and the frames of a key one held key to the kernel; sny devices names the
# device and what it can do; and the commands of sny export --to irctl, run by Debian's ir-ctl,
# send every key three times, one held key each too.
. /lib/guest-lib.sh
device=/dev/lirc0
work=$(mktemp -d)
[ -e "$device" ] || load-modules rc-loopback ir-sony-decoder || fail "load-modules failed"
echo sony >/sys/class/rc/rc0/protocols || fail "the Sony decoder cannot be enabled on rc0"

"$sny" devices >"$work/devices" 2>&1
devices_status=$?
sed 's/^/  devices: /' "$work/devices"
[ "$devices_status" = 0 ] || fail "sny devices ended with $devices_status"
expect_text "$work/devices" "$device: rc0"
expect_text "$work/devices" "receives raw light; sends raw light"
expect_text "$work/devices" "[sony]"
echo "ok devices: $device listed with what it can do and its decoders"

expected_keys "$examples/tv.sny" power "volume up" "volume up" mute >"$work/tv.expected"
held_keys "$examples/tv.sny"
RODAZIRO_COM1="$device" judge_decoded "$work/tv" 3 "$sny" send "$examples/tv.sny" power \
    "volume up" volume_up mute
echo "ok send: four keys of tv.sny by name, three frames each, in order"

expected_keys "$examples/av-receiver.sny" "video 1" power >"$work/av.expected"
held_keys "$examples/av-receiver.sny"
RODAZIRO_COM2="$device" judge_decoded "$work/av" 5 "$sny" send --port 2 --count 5 \
    "$examples/av-receiver.sny" video_1 power
echo "ok send: --port 2 --count 5 on av-receiver.sny"

expected_keys "$examples/blu-ray.sny" play >"$work/blu-ray.expected"
held_keys "$examples/blu-ray.sny"
RODAZIRO_COM1="$device" judge_decoded "$work/blu-ray" 1 "$sny" send --count 1 --level 3 \
    "$examples/blu-ray.sny" play
echo "ok send: one frame of a 20-bit key at the LED level"

# The irctl export as a user pastes it: every key three times, about 45 ms apart. ir-ctl writes
# each frame alone, the kernel returns from the write when the frame is out (rounded up to its
# tick, 4 ms at Debian's 250 Hz), and ir-ctl then sleeps --gap: the frames come a few ms later
# than 45 ms, still one held key each, where ir-ctl's own gap of 125 ms would part them.
"$sny" export --to irctl "$examples/tv.sny" >"$work/tv-irctl.sh" || fail "sny export --to irctl"
"$lirc_probe" expect "$examples/tv.sny" >"$work/irctl.expected"
held_keys "$examples/tv.sny"
PATH="$(dirname "$ir_ctl"):$PATH" judge_decoded "$work/irctl" 3 sh "$work/tv-irctl.sh"
no_held_keys
echo "ok irctl export: ir-ctl sent every key of tv.sny three times, one held key each"

# A real serial port (the kernel's 8250 driver on the emulated 16550A, nothing attached): the
# keys go out on its RTS line in real time, and the send ends with 0 and nothing on standard
# output. What the light was, 11-program-loopback.sh checks through the UART's loopback.
RODAZIRO_COM2=/dev/ttyS1 "$sny" send --port 2 "$examples/tv.sny" power mute \
    >"$work/serial.out" 2>"$work/serial.err"
serial_status=$?
sed 's/^/  err: /' "$work/serial.err"
[ "$serial_status" = 0 ] || fail "sny send on /dev/ttyS1 ended with $serial_status"
[ -s "$work/serial.out" ] && fail "sny send on /dev/ttyS1 wrote on standard output"
echo "ok send: through the serial port /dev/ttyS1"
