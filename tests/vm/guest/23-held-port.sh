# A port one program holds: a second program on it is refused with the holder named, and the
# first goes on sending as before.
. /lib/guest-lib.sh
export RODAZIRO_COM1=/dev/ttyS1

mkfifo /tmp/first.in
# The first program's input stays open until this script writes to it and closes it.
RODAZIRO_VERBOSE=1 "$rodaziro" 1 1 "$examples/tv.sny" </tmp/first.in \
    >/tmp/first.out 2>/tmp/first.err &
first_pid=$!
exec 3>/tmp/first.in
# The emulated machine is slower than the timing check accepts: answer its warning.
printf 'y\n' >&3
waited=0
until grep -qF "<ret> to quit" /tmp/first.out; do
    [ "$waited" -lt 200 ] || fail "the first program never reached its keypad"
    sleep 0.1
    waited=$((waited + 1))
done

run_program '' 1 1 "$examples/tv.sny"
expect_status 1
expect_text /tmp/program.out "com1 error"
expect_text /tmp/program.err "held by another program"
expect_text /tmp/program.err "process $first_pid"

# The first program was not disturbed: it sends a key and ends normally.
printf 'a\r' >&3
exec 3>&-
wait "$first_pid"
first_status=$?
sed 's/^/  first err: /' /tmp/first.err
[ "$first_status" -eq 0 ] || fail "the first program ended with $first_status"
[ "$(grep -c "sent 'power'" /tmp/first.err)" -eq 3 ] \
    || fail "the first program did not send its key's three frames"
