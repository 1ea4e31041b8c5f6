# Slots the kernel keeps without a UART behind them: ttyS2 and ttyS3 in this machine.
. /lib/guest-lib.sh
for com in 3 4; do
    device="/dev/ttyS$((com - 1))"
    export "RODAZIRO_COM$com=$device"
    run_program '' "$com" 1 "$examples/tv.sny"
    expect_status 1
    expect_text /tmp/program.out "com$com error"
    expect_text /tmp/program.err "COM$com: $device: no UART in this slot"
done
