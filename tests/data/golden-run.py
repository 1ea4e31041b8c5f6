# Writes golden-run.scene, the scene of the golden run in tests/shell/golden_run_test.cpp:
#     python3 tests/data/golden-run.py > tests/data/golden-run.scene
# The set-up answers, then the Sony echo (5) on 60 bursts of held keys with odd timings, noise
# and echoes asked for, the timing echo (3) and the receiver test (1) on more traffic, and the
# end. golden-run.out, .err and .tx are what the program wrote for it before the polling
# accesses were put in line (commit cab4f3e, built with `cmake --preset default`):
#     RODAZIRO_CLOCK=fast RODAZIRO_SIM_RX=tests/data/golden-run.scene \
#         RODAZIRO_SIM_TX=tests/data/golden-run.tx build/default/rodaziro \
#         < /dev/null > tests/data/golden-run.out 2> tests/data/golden-run.err
import random
rng = random.Random(15)
out = []
def space(us): out.append(f"space {us}")
def pulse(us): out.append(f"pulse {us}")
def key(text, pause=1000):
    space(pause); out.append(f"key {text}")
def frame(bits, stretch=50, jitter=8, unit=600):
    # one 45 ms frame as a receiver module gives it
    items = [("p", 4 * unit)]
    for b in bits:
        items.append(("s", unit))
        items.append(("p", 2 * unit if b == "1" else unit))
    total = 0
    for kind, us in items:
        us = us + (stretch if kind == "p" else -stretch) + rng.randint(-jitter, jitter)
        (pulse if kind == "p" else space)(us); total += us
    space(45000 - total)
def code(n):
    return "".join(rng.choice("01") for _ in range(n))
for answer in ["1\\r", "1\\r", "1\\r", "12\\r"]:
    key(answer)
# the Sony echo: held keys of several remotes, odd timings, noise, echoes sent back by keys
key("5\\r", 200000)
space(500000)
for burst in range(60):
    bits = code(12)
    for _ in range(rng.randint(1, 6)):
        stretch = rng.choice([50, 50, 50, 120, -30])
        frame(bits, stretch=stretch, jitter=rng.choice([3, 8, 40]))
    if burst % 7 == 3:
        pulse(rng.randint(100, 900)); space(rng.randint(1000, 30000))  # a flash of noise
    if burst % 5 == 1:
        key(rng.choice(["\\s", "1", "2", "9"]), 100000)
    space(rng.randint(200000, 20000000))
key("q", 300000)
# the timing echo, then the receiver test in text mode, on more traffic
for entry, count in (("3\\r", 30), ("1\\r", 20)):
    key(entry, 500000)
    space(300000)
    for burst in range(count):
        bits = code(12)
        for _ in range(rng.randint(1, 3)):
            frame(bits, jitter=rng.choice([3, 8, 40]))
        space(rng.randint(100000, 5000000))
    key("q", 200000)
# the code generator and the keypad send; their light goes to the recording
key("0\\r", 5000000)
print("\n".join(out))
