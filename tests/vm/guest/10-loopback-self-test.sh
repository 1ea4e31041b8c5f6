# The UART's loopback self-test against the 8250 driver. The bound: an emulated 16550 takes
# 0.14 to 0.38 ms from switching RTS to seeing it back on CTS (240 edges measured under TCG on a
# 2-core host), against a few microseconds on a real one; 1 ms is the bound, above the worst seen
# by half again, and still far below a Sony element of 0.6 ms at its shortest plus its tolerance.
. /lib/guest-lib.sh
export RODAZIRO_TEST_PORT=/dev/ttyS1 RODAZIRO_TEST_LATENCY_US=1000
run_gtest "$serial_device_tests" 'SerialDeviceHardware.*'
