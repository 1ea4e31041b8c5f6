# The raw recorder (menu 4) on rc-loopback, fed by Debian's ir-ctl with a message of known
# durations: the file holds them. The capture polls the receiver, so a duration may be off by
# one poll (the simulated port shows the same).
. /lib/guest-lib.sh
. "$lirc_dialogue"
device=/dev/lirc0
tolerance_us=4

# A message of marks and spaces between 0.3 and 9 ms, none of them a multiple of another.
durations="9001 4503 561 1693 577 1687 563 571 2411 613 1187 4999 331 797 8999"
for value in $durations; do echo "$value"; done | awk '{ print (NR % 2 ? "pulse " : "space ") $1 }' \
    > "$work/sent.txt"

start_dialogue "$rodaziro" "$device"
printf '1\n1\n1\n12\n4\n%s\nloopback\nmessage\n' "$work/raw.txt" >&3
wait_for "receiving..." 1
"$ir_ctl" -d "$device" -s "$work/sent.txt"
wait_for "bit " 2  # the banner's "15bit & 20bit", then the capture's "<count>bit "
printf '\r' >&3
wait_for "messages written" 1
printf '\r' >&3
wait_for "quit (y/n) ?" 1
printf 'y\n0\n' >&3
end_dialogue

# The durations follow the line after ".bits", in seconds, on lines ended by CR LF.
if awk -v sent="$durations" -v tolerance="$tolerance_us" '
        BEGIN { count = split(sent, expected, " ") }
        { sub(/\r$/, "") }
        found == 2 && index_ < count { index_++; got = $1 * 1000000
            d = got - expected[index_]
            if (d > tolerance || -d > tolerance) {
                printf "duration %d: %.0f us stored, %d sent\n", index_, got, expected[index_]; bad = 1 } }
        found == 1 { found = 2 }
        $1 == ".bits" { found = 1 }
        END { if (index_ < count) { print "only " index_ " durations stored"; bad = 1 }; exit bad }
    ' "$work/raw.txt"; then
    echo "ok raw recorder: every duration ir-ctl sent stored within $tolerance_us us"
    exit 0
fi
echo "FAIL raw recorder"
cat "$work/err"
exit 1
