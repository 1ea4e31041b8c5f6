# rodazirod beside lircd on rc-loopback: the latency from a SEND_ONCE's command to its first edge
# and from a remote's frame to the broadcast that names it, as benchmarks/service_latency
# measures them through each one's socket, for the same remote (tv.sny, and the lircd.conf that
# sny export --to lircd writes of it) on the same device. lircd runs on a socket and pid file of
# its own in a temporary folder and is ended by its PID.
. /lib/guest-lib.sh
. "$benchmark_settings/counts.sh"
device=/dev/lirc0
work=$(mktemp -d)
[ -e "$device" ] || load-modules rc-loopback ir-sony-decoder || fail "load-modules failed"

# measure NAME PID: the figures through $work/NAME.socket while the service PID runs.
measure() {
    wait_for_socket "$work/$1.socket"
    "$service_latency" loopback "$work/$1.socket" "$device" "$service_sends" "$service_frames" \
        >"$work/$1.out" 2>&1
    status=$?
    cat "$work/$1.out"
    sed "s/^/guest note: $1 /" "$work/$1.out"
    kill -TERM "$2"
    wait "$2"
    [ "$status" = 0 ] || fail "service_latency through $1 ended with $status"
}

# wait_for_socket PATH: waits up to ten seconds for the socket.
wait_for_socket() {
    tries=0
    until [ -S "$1" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "no socket $1"
        sleep 0.1
    done
}

RODAZIRO_COM1="$device" "$rodazirod" --socket "$work/rodazirod.socket" "$examples/tv.sny" \
    2>"$work/rodazirod.err" &
measure rodazirod $!

"$sny" export --to lircd "$examples/tv.sny" >"$work/tv.conf" || fail "sny export --to lircd"
"$lircd" --nodaemon --driver=default --device="$device" --output="$work/lircd.socket" \
    --pidfile="$work/lircd.pid" --plugindir="$(dirname "$lirc_plugin")" \
    --logfile="$work/lircd.log" --immediate-init "$work/tv.conf" 2>"$work/lircd.err" &
measure lircd $!
