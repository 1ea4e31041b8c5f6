#!/bin/sh
# Runs inside the test guest, as root, with rc-loopback loaded and Debian's ir-ctl (v4l-utils):
#   guest-learning.sh RODAZIRO [DEVICE]
# Key learning (menu 6) on the loopback, fed by the kernel's own Sony encoder: the learned file
# holds the bits of the scancode sent. Exit status 0 when it does.
set -u
rodaziro=$1
device=${2:-/dev/lirc0}
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT

# Waits up to ten seconds until the program's output shows the text `count` times.
wait_for() {
    tries=0
    while [ "$(grep -a -o -F "$1" "$work/out" | wc -l)" -lt "$2" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "FAIL: the program never showed '$1':"
            tail -c 400 "$work/out"
            exit 1
        fi
        sleep 0.1
    done
}

mkfifo "$work/in"
RODAZIRO_COM1="$device" "$rodaziro" < "$work/in" > "$work/out" 2> "$work/err" &
program=$!
exec 3> "$work/in"
# Port 1, receiver level 1, transmitter level 1, 12 bits; then menu 6. The answers that follow
# the capture come only once it is done: a key that comes while it waits interrupts it.
printf '1\n1\n1\n12\n6\n%s\ntv\npower\n' "$work/learned.sny" >&3
wait_for "receiving..." 1
ir-ctl -d "$device" -S sony12:0x10015 -S sony12:0x10015 -S sony12:0x10015
wait_for "<ret>=save" 1
printf '\r' >&3
wait_for "key (<ret> to quit) ?" 2
printf '\r' >&3
wait_for "quit (y/n) ?" 1
printf 'y\n0\n' >&3
wait "$program"
if grep -q '^101010010000:power' "$work/learned.sny"; then
    echo "ok learning: sony12:0x10015 saved as 101010010000"
    exit 0
fi
echo "FAIL learning: the file holds:"
cat "$work/learned.sny"
cat "$work/err"
exit 1
