# The start-up timing check on a real kernel and a real UART: a measurement that is no
# placeholder, and the warning exactly when it is above 0.0001 s; "n" then ends the program.
. /lib/guest-lib.sh
export RODAZIRO_COM1=/dev/ttyS1
run_program 'n\n' 1 1 "$examples/tv.sny"
expect_status 0
timing="$(sed -n 's/^system timing: *\([0-9.]*\) sec.*/\1/p' /tmp/program.out)"
[ -n "$timing" ] || fail "no system timing shown"
awk -v t="$timing" 'BEGIN { exit !(t > 0 && t < 0.05) }' || fail "implausible timing $timing s"
if awk -v t="$timing" 'BEGIN { exit !(t > 0.0001) }'; then
    expect_text /tmp/program.out "WARNING: unstable or slow system timing"
else
    grep -q WARNING /tmp/program.out && fail "a warning for $timing s"
fi
echo "guest note: system timing on this machine: $timing s"
