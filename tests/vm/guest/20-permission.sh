# An ordinary user: the permission test that root must skip, and a real serial device of the
# group dialout, refused to a user outside the group and opened for one in it, at normal priority.
. /lib/guest-lib.sh
chgrp dialout /dev/ttyS1
chmod 0660 /dev/ttyS1

su -p user -c '"$serial_device_tests" --gtest_filter="SerialDeviceProgram.*"' >/tmp/user.out 2>&1
user_status=$?
cat /tmp/user.out
[ "$user_status" -eq 0 ] || fail "SerialDeviceProgram.* as an ordinary user ended with $user_status"
grep -q '^\[       OK \] SerialDeviceProgram.ADeviceWithoutPermissionNamesTheGroup' /tmp/user.out \
    || fail "the permission test did not run and pass"

export RODAZIRO_COM1=/dev/ttyS1
run_as=user run_program 'n\n' 1 1 "$examples/tv.sny"
expect_status 1
expect_text /tmp/program.out "com1 error"
expect_text /tmp/program.err \
    "COM1: /dev/ttyS1: permission denied; serial ports belong to the group 'dialout'"

run_as=member run_program 'n\n' 1 1 "$examples/tv.sny"
expect_status 0
expect_text /tmp/program.out "system timing: "
[ "$(grep -c 'real-time priority is not permitted' /tmp/program.err)" -eq 1 ] \
    || fail "without real-time priority the program must say so once"
