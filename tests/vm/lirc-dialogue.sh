# Sourced by the guest tests on rc-loopback that hold a dialogue (as $lirc_dialogue): the
# program run with a FIFO as its keyboard, so that an answer goes in only once the program shows
# what it waits for.
#   start_dialogue RODAZIRO DEVICE   starts it on the device, output in $work/out, keys on fd 3
#   count_of TEXT                    how often the output shows TEXT so far
#   wait_for TEXT COUNT              waits up to ten seconds for the output to show TEXT COUNT times
#   end_dialogue                     waits for the program's end
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT

# The program runs with its default lag, as a user runs it: a host that holds the emulated
# processors up delays the kernel's delivery, and the program places a message where its first
# sample arrives and waits for the rest inside it, so that a busy host delays a frame but loses
# none.
start_dialogue() {
    mkfifo "$work/in"
    RODAZIRO_COM1="$2" "$1" < "$work/in" > "$work/out" 2> "$work/err" &
    program=$!
    exec 3> "$work/in"
}

# How often the output shows TEXT so far (busybox's grep -o misses matches that touch).
count_of() {
    awk -v text="$1" '
        { line = $0; while ((at = index(line, text)) > 0) { count++; line = substr(line, at + length(text)) } }
        END { print count + 0 }' "$work/out"
}

wait_for() {
    tries=0
    while [ "$(count_of "$1")" -lt "$2" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "FAIL: the program never showed '$1' $2 times:"
            tail -c 400 "$work/out"
            echo
            sed 's/^/  err: /' "$work/err"
            exit 1
        fi
        sleep 0.1
    done
}

end_dialogue() {
    wait "$program"
}
