# The UART's loopback self-test against the 8250 driver. The bound: an emulated 16550 takes
# 0.14 to 0.38 ms from switching RTS to seeing it back on CTS on a quiet 2-core host (240 edges
# measured under TCG), up to 0.7 ms when the host is busy, against a few microseconds on a real
# one. 2 ms is the bound: above the worst seen with room to spare, below a 1.2 ms Sony mark and its
# space together, so that a lost or doubled switch still shows. An edge that a busy host made
# late once is tried again: the test sends its frame up to ten times.
. /lib/guest-lib.sh
export RODAZIRO_TEST_PORT=/dev/ttyS1 RODAZIRO_TEST_LATENCY_US=2000
run_gtest "$serial_device_tests" 'SerialDeviceHardware.*'
