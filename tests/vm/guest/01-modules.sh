# The rig itself: a guest test can load the kernel modules the initramfs carries (tests/vm/modules),
# dependencies first. rc-loopback registers a remote-control device that decodes Sony.
. /lib/guest-lib.sh
load-modules rc-loopback ir-sony-decoder || fail "load-modules failed"
lsmod
[ -d /sys/module/rc_core ] || fail "rc-core, which rc-loopback needs, is not loaded"
protocols="$(cat /sys/class/rc/rc0/protocols)" || fail "no remote-control device"
echo "guest note: rc0 protocols: $protocols"
case "$protocols" in *sony*) ;; *) fail "rc0 offers no Sony decoder" ;; esac
