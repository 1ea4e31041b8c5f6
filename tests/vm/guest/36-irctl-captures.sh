# ir-ctl's own receive formats as scenes: Debian's ir-ctl receives on rc-loopback (the one-line
# form of -r and the --mode2 form) while ir-ctl -S sends a scancode of sny show into it; each
# capture, as ir-ctl wrote it, plays into the Sony echo on the simulated port and through
# sny decode, and both show the bits of the key that was sent.
. /lib/guest-lib.sh
device=/dev/lirc0
work=$(mktemp -d)
[ -e "$device" ] || load-modules rc-loopback ir-sony-decoder || fail "load-modules failed"
echo sony >/sys/class/rc/rc0/protocols || fail "the Sony decoder cannot be enabled on rc0"

# bit count, bits, scancode: the first key of each example remote and the published anchor.
echo "12 101010010000 sony12:0x10015" >"$work/cases"
for name in av-receiver blu-ray; do
    "$sny" show "$examples/$name.sny" | awk 'NR == 3 { print length($2), $2, $3 }' >>"$work/cases"
done
[ "$(wc -l <"$work/cases")" = 3 ] || fail "sny show gave no first keys: $(cat "$work/cases")"

# Receives while the scancode is sent, then stops ir-ctl once the receiver's timeout has passed,
# so that the capture ends as a user's does.
capture() { # FILE SCANCODE [--mode2]
    # shellcheck disable=SC2086 # no form option, no word
    "$ir_ctl" -d "$device" --receive="$1" $3 &
    receiver=$!
    sleep 0.3
    "$ir_ctl" -d "$device" -S "$2" || fail "ir-ctl -S $2 failed"
    sleep 0.5
    kill "$receiver"
    wait "$receiver"
    [ -s "$1" ] || fail "ir-ctl -r $3 wrote nothing for $2"
}

failures=0
while read -r count bits scancode; do
    for form in receive mode2; do
        file="$work/$form-$count.txt"
        option=
        [ "$form" = mode2 ] && option=--mode2
        capture "$file" "$scancode" $option
        # What ir-ctl wrote: its start and its end, where the receiver's timeout stands.
        { head -n 2 "$file" | cut -c 1-60; tail -n 1 "$file" | awk '{ print "... " substr($0, length($0) - 40) }'; } |
            sed "s/^/guest note: ir-ctl -r${option:+ $option} ($scancode): /"

        # Start-up and its timing check come first; q ends the echo, 0 the program.
        { echo "space 2000000"; cat "$file"; echo; printf 'space 500000\nkey q\nspace 100000\nkey 0\\r\n'; } \
            >"$work/scene"
        printf '1\n1\n1\n%s\n5\n' "$count" | RODAZIRO_COM1=sim RODAZIRO_CLOCK=fast \
            RODAZIRO_SIM_RX="$work/scene" "$rodaziro" >"$work/echo.out" 2>"$work/echo.err" ||
            fail "the echo on the $form capture of $scancode ended with $?: $(cat "$work/echo.err")"
        shown=$(tr -d '\r' <"$work/echo.out" | grep -o "[01]\{$count\}(" | tr -d '(' | tr '\n' ' ')
        if [ "$shown" = "$bits " ]; then
            echo "ok echo: ir-ctl's $form capture of $scancode shows $bits"
        else
            echo "FAIL echo: ir-ctl's $form capture of $scancode shows '$shown', not $bits"
            failures=$((failures + 1))
        fi

        decoded=$("$sny" decode "$file" | awk 'NR > 1 { print $2 }' | tr '\n' ' ')
        if [ "$decoded" = "$bits " ]; then
            echo "ok sny decode: ir-ctl's $form capture of $scancode is $bits"
        else
            echo "FAIL sny decode: ir-ctl's $form capture of $scancode gives '$decoded', not $bits"
            failures=$((failures + 1))
        fi
    done
done <"$work/cases"
exit $((failures == 0 ? 0 : 1))
