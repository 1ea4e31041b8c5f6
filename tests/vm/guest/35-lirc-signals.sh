# Signals while the program waits on rc-loopback: stopped for a second (SIGSTOP; the guest test's
# process group is orphaned, so the kernel would drop a SIGTSTP's stop) and continued, the Sony
# echo still shows a frame from the kernel's encoder; SIGTERM then ends it at once with status
# 143 (SIGINT stays ignored in a job started in the background), and the device opens again for
# the next program.
. /lib/guest-lib.sh
. "$lirc_dialogue"
device=/dev/lirc0

start_dialogue "$rodaziro" "$device"
printf '1\n1\n1\n12\n5\n' >&3
wait_for "q=quit" 1
kill -STOP "$program"
sleep 1
state=$(awk '{ print $3 }' "/proc/$program/stat")
[ "$state" = T ] || fail "after SIGSTOP the program is in state $state, not stopped"
kill -CONT "$program"
sleep 0.5
"$ir_ctl" -d "$device" -S sony12:0x10015 || fail "ir-ctl -S failed"
wait_for "101010010000(" 1
echo "ok signals: stopped and continued, the echo shows the next frame"
kill -TERM "$program"
(sleep 2 && kill -KILL "$program") 2>/dev/null &
watchdog=$!
end_dialogue
status=$?
kill "$watchdog" 2>/dev/null
[ "$status" = 143 ] || fail "after SIGTERM the program ended with $status, not 143 within 2 s"
echo "ok signals: SIGTERM ends the echo with 143"
"$ir_ctl" -d "$device" --features >"$work/features" 2>&1 || fail "the device does not open again"
export RODAZIRO_COM1="$device"
run_program '\r' 1 1 "$examples/tv.sny"
expect_status 0
expect_text /tmp/program.out "16 keys loaded"
grep -q "com1 error" /tmp/program.out && fail "the device does not open again"
echo "ok signals: the device opens again"
