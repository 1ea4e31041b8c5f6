# Key learning (menu 6) on rc-loopback, fed by the kernel's own Sony encoder through Debian's
# ir-ctl: the learned file holds the bits of the scancode sent, for 12, 15 and 20 bits (the
# power keys of the television and the AV receiver, and play of the Blu-ray player, as the
# example files hold them).
. /lib/guest-lib.sh
. "$lirc_dialogue"
device=/dev/lirc0

learn() {
    bits=$1
    scancode=$2
    expected=$3
    rm -f "$work/out" "$work/in" "$work/learned.sny"
    start_dialogue "$rodaziro" "$device"
    # Port 1, receiver level 1, transmitter level 1, the bit count; then menu 6. The answers that
    # follow the capture come only once it is done: a key that comes while it waits interrupts it.
    printf '1\n1\n1\n%s\n6\n%s\nremote\nkey\n' "$bits" "$work/learned.sny" >&3
    wait_for "receiving..." 1
    "$ir_ctl" -d "$device" -S "$scancode" -S "$scancode" -S "$scancode" ||
        fail "ir-ctl -S $scancode failed"
    wait_for "<ret>=save" 1
    printf '\r' >&3
    wait_for "key (<ret> to quit) ?" 2
    printf '\r' >&3
    wait_for "quit (y/n) ?" 1
    printf 'y\n0\n' >&3
    exec 3>&-
    end_dialogue
    if ! grep -q "^$expected:key" "$work/learned.sny"; then
        echo "the learned file holds:"
        cat "$work/learned.sny"
        cat "$work/err"
        fail "$scancode was not saved as $expected"
    fi
    echo "ok learning: $scancode saved as $expected"
}

learn 12 sony12:0x10015 101010010000
learn 15 sony15:0x300015 101010000001100
learn 20 sony20:0x1ae21a 01011000101101000111
