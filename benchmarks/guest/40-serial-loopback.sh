# How many of the program's frames come back whole through the emulated 16550's loopback and
# decode, on each transmitter level: guest test 11 sends them and checks what the host cannot
# change; the count is the emulated machine's timing, so it is measured here, in rounds.
. /lib/guest-lib.sh
. "$benchmark_settings/counts.sh"
export RODAZIRO_TEST_PORT=/dev/ttyS1
"$serial_loopback_tests" --gtest_filter='SerialLoopback.EachLevels*' \
    --gtest_repeat="$serial_rounds" >/tmp/serial.out 2>&1
status=$?
grep -E '^(level |\[  (PASSED|FAILED))' /tmp/serial.out
awk '
    /^level [0-9]: [0-9]+ of [0-9]+ frames decoded/ {
        sub(":", "", $2); decoded[$2] += $3; sent[$2] += $5; misread[$2] += $12
    }
    END {
        for (level = 0; level < 4; level++) {
            printf "guest note: serial loopback level %d: %d of %d frames decoded, %d misread\n",
                level, decoded[level], sent[level], misread[level]
        }
    }' /tmp/serial.out
exit "$status"
