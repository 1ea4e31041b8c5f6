# Sourced by the guest scripts: the program run with a FIFO as its keyboard, so that an answer
# goes in only once the program shows what it waits for.
#   start_dialogue RODAZIRO DEVICE   starts it on the device, output in $work/out, keys on fd 3
#   wait_for TEXT COUNT              waits up to ten seconds for the output to show TEXT COUNT times
#   end_dialogue                     waits for the program's end
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT

start_dialogue() {
    mkfifo "$work/in"
    RODAZIRO_COM1="$2" "$1" < "$work/in" > "$work/out" 2> "$work/err" &
    program=$!
    exec 3> "$work/in"
}

wait_for() {
    tries=0
    while [ "$(grep -a -o -F "$1" "$work/out" | wc -l)" -lt "$2" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "FAIL: the program never showed '$1':"
            tail -c 400 "$work/out"
            exit 1
        fi
        sleep 0.1
    done
}

end_dialogue() {
    wait "$program"
}
