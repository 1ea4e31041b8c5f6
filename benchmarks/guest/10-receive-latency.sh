# Receive-to-decode latency on rc-loopback: receive_latency writes Sony frames into the loopback
# by the kernel's encoder and times their decoding by the program's capture on /dev/lirc0.
. /lib/guest-lib.sh
. "$benchmark_settings/counts.sh"
load-modules rc-loopback ir-sony-decoder || fail "load-modules failed"
echo sony >/sys/class/rc/rc0/protocols || fail "the Sony decoder cannot be enabled on rc0"
RODAZIRO_COM1=/dev/lirc0 "$receive_latency" "$latency_frames" >/tmp/latency.out 2>&1
status=$?
cat /tmp/latency.out
echo "guest note: receive-to-decode $(tail -n 1 /tmp/latency.out)"
exit "$status"
