# The whole program sending on each transmitter level through the 8250 driver, its light read
# back through CTS by the capture and decoder; real-time priority, locked memory and one CPU in
# a timed section; seconds of capture against the kernel's real-time throttling.
. /lib/guest-lib.sh
export RODAZIRO_TEST_PORT=/dev/ttyS1
run_gtest "$serial_loopback_tests" 'SerialLoopback.*'
