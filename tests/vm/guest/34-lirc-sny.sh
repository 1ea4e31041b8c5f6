# sny's notations against the kernel: each key's scancode as `sny show` gives it, sent by
# Debian's ir-ctl through rc-loopback and captured raw, decodes with `sny decode` to the key's
# bits; and every message that `sny decode --split` cuts out of the program's recording is sent
# by `ir-ctl --send`, and the kernel decodes it to its key's scancode.
. /lib/guest-lib.sh
device=/dev/lirc0
work=$(mktemp -d)
echo sony >/sys/class/rc/rc0/protocols || fail "the Sony decoder cannot be enabled on rc0"

for name in tv av-receiver blu-ray; do
    file="$examples/$name.sny"
    "$sny" show "$file" | awk '
        { for (i = 2; i <= NF; i++) if ($i ~ /^sony(12|15|20):0x[0-9a-fA-F]+$/) print $(i - 1), $i }
    ' >"$work/$name.keys"
    count=$(wc -l <"$work/$name.keys")
    [ "$count" -gt 0 ] || fail "sny show $file gave no scancodes"

    "$lirc_probe" mode2 "$device" 60 >"$work/$name.mode2" &
    raw=$!
    sleep 0.3
    # shellcheck disable=SC2046
    "$ir_ctl" -d "$device" $(awk '{ print "-S", $2 }' "$work/$name.keys") ||
        fail "ir-ctl -S refused a scancode of $name.sny"
    sleep 0.3
    kill "$raw" 2>/dev/null
    wait "$raw"
    "$sny" decode "$work/$name.mode2" >"$work/$name.decoded" || fail "sny decode failed"
    awk 'NR > 1 { print $2 }' "$work/$name.decoded" >"$work/$name.bits"
    cut -d' ' -f1 "$work/$name.keys" >"$work/$name.sent"
    if ! cmp -s "$work/$name.sent" "$work/$name.bits"; then
        echo "sent bits and what sny decoded from the loopback:"
        diff "$work/$name.sent" "$work/$name.bits" | head -n 20
        fail "$name.sny: ir-ctl -S of sny show's scancodes does not decode to the keys' bits"
    fi
    echo "ok $name: $count scancodes of sny show sent by ir-ctl decode to their keys' bits"

    keys=$("$lirc_probe" expect "$file" | cut -d' ' -f1 | tr -d '\n')
    printf '%s\r' "$keys" | RODAZIRO_CLOCK=fast RODAZIRO_SIM_TX="$work/$name.sim" \
        "$rodaziro" 1 1 "$file" >/dev/null 2>&1 || fail "the simulated run of $name ended with $?"
    mkdir "$work/$name.split"
    "$sny" decode --split "$work/$name.split" "$work/$name.sim" >/dev/null ||
        fail "sny decode --split failed"
    "$lirc_probe" scancodes "$device" 60 >"$work/$name.scancodes" &
    decoder=$!
    sleep 0.3
    messages=0
    for message in "$work/$name.split"/*; do
        "$ir_ctl" -d "$device" --send="$message" >"$work/ir-ctl.err" 2>&1 ||
            fail "ir-ctl --send refused $(basename "$message"): $(cat "$work/ir-ctl.err")"
        messages=$((messages + 1))
    done
    sleep 0.3
    kill "$decoder" 2>/dev/null
    wait "$decoder"
    [ "$messages" = $((count * 3)) ] || fail "sny decode --split cut $messages messages, not $((count * 3))"
    awk '{ sub(/^sony[0-9]+:/, "", $2); for (i = 0; i < 3; i++) print tolower($2) }' "$work/$name.keys" \
        >"$work/$name.want"
    awk '{ print $2 }' "$work/$name.scancodes" >"$work/$name.got"
    cmp -s "$work/$name.want" "$work/$name.got" ||
        fail "$name.sny: the kernel decoded other scancodes from ir-ctl --send: $(diff "$work/$name.want" "$work/$name.got" | head -n 6)"
    echo "ok $name: ir-ctl --send took all $messages messages of sny decode --split, decoded to their keys"
done
