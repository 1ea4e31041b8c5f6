# Key learning (menu 6) on rc-loopback, fed by the kernel's own Sony encoder through Debian's
# ir-ctl: the learned file holds the bits of the scancode sent.
. /lib/guest-lib.sh
. "$lirc_dialogue"
device=/dev/lirc0

start_dialogue "$rodaziro" "$device"
# Port 1, receiver level 1, transmitter level 1, 12 bits; then menu 6. The answers that follow
# the capture come only once it is done: a key that comes while it waits interrupts it.
printf '1\n1\n1\n12\n6\n%s\ntv\npower\n' "$work/learned.sny" >&3
wait_for "receiving..." 1
"$ir_ctl" -d "$device" -S sony12:0x10015 -S sony12:0x10015 -S sony12:0x10015
wait_for "<ret>=save" 1
printf '\r' >&3
wait_for "key (<ret> to quit) ?" 2
printf '\r' >&3
wait_for "quit (y/n) ?" 1
printf 'y\n0\n' >&3
end_dialogue
if grep -q '^101010010000:power' "$work/learned.sny"; then
    echo "ok learning: sony12:0x10015 saved as 101010010000"
    exit 0
fi
echo "FAIL learning: the file holds:"
cat "$work/learned.sny"
cat "$work/err"
exit 1
