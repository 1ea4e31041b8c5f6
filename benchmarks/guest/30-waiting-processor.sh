# Processor time while waiting for light on rc-loopback: the Sony echo (menu 5) on /dev/lirc0,
# and beside it in the same run Debian's ir-ctl -r on the same device, each for a few seconds of
# darkness, as a share of one processor from /proc/PID/stat. After its wait the echo must still
# show a frame from ir-ctl -S, so that the figure is that of an echo that works. Then what the
# echo's polls alone cost (benchmarks/poll_cost.cpp).
. /lib/guest-lib.sh
. "$benchmark_settings/counts.sh"
device=/dev/lirc0
work=$(mktemp -d)

# The processor share of a process over the wait in percent of one processor; /proc/PID/stat
# counts user and system time in hundredths of a second (USER_HZ).
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
share_over_wait() {
    before=$(ticks "$1")
    sleep "$waiting_seconds"
    awk -v ticks=$(($(ticks "$1") - before)) -v seconds="$waiting_seconds" \
        'BEGIN { printf "%.1f %%", ticks / seconds }'
}

"$ir_ctl" -d "$device" -r >/dev/null 2>&1 &
reader=$!
sleep 1
reader_share=$(share_over_wait "$reader")
kill "$reader"
wait "$reader"

mkfifo "$work/in"
RODAZIRO_COM1="$device" "$rodaziro" <"$work/in" >"$work/out" 2>"$work/err" &
program=$!
exec 3>"$work/in"
printf '1\n1\n1\n12\n5\n' >&3
wait_for_text "$work/out" "q=quit"
sleep 1
echo_share=$(share_over_wait "$program")
"$ir_ctl" -d "$device" -S sony12:0x10015
wait_for_text "$work/out" "101010010000("
printf 'q0\n' >&3
exec 3>&-
wait "$program" || fail "the echo ended with $?: $(cat "$work/err")"
echo "guest note: waiting ${waiting_seconds} s on $device: the echo $echo_share," \
    "ir-ctl -r $reader_share of a processor"
# What the echo's polls alone cost here, the floor of its processor time.
RODAZIRO_COM1="$device" "$poll_cost" 200000 >"$work/polls" 2>&1 ||
    fail "poll_cost failed: $(cat "$work/polls")"
echo "guest note: its polls alone, $(cat "$work/polls")"
