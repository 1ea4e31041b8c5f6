#!/usr/bin/env python3
"""The layer check (scripts/check-platform-layers) on small source trees: each fault it must name,
and a tree in order that it must pass. Run by CTest as platform_layers_check."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-platform-layers")

# A tree in order: a front header, the ground, two parts and the top.
SOUND = {
    "platform/program.h": [],
    "platform/uart_registers.h": ["platform/ground/time.h"],
    "platform/ground/time.h": [],
    "platform/ground/time.cpp": ["platform/ground/time.h", "platform/program.h"],
    "platform/ground/end.h": [],
    "platform/ground/end.cpp": ["platform/ground/end.h", "platform/ground/time.h"],
    "platform/sim_port/uart.h": ["platform/ground/time.h"],
    "platform/sim_port/uart.cpp": ["platform/sim_port/uart.h", "platform/uart_registers.h"],
    "platform/terminal/keys.h": [],
    "platform/terminal/keys.cpp": ["platform/terminal/keys.h", "platform/ground/end.h"],
    "platform/top/run.cpp": ["platform/sim_port/uart.h", "platform/terminal/keys.h"],
    "irport/driver.cpp": ["platform/io_ports.h", "platform/program.h"],
    "platform/io_ports.h": ["platform/top/access.h"],
    "platform/top/access.h": ["platform/sim_port/uart.h"],
}

CASES = [
    ("a part that includes another part",
     {"platform/terminal/keys.cpp": ["platform/terminal/keys.h", "platform/sim_port/uart.h"]},
     "platform/terminal/keys.cpp (terminal) includes platform/sim_port/uart.h (sim_port)"),
    ("a part that includes the top",
     {"platform/sim_port/uart.cpp": ["platform/sim_port/uart.h", "platform/top/access.h"]},
     "platform/sim_port/uart.cpp (sim_port) includes platform/top/access.h (top)"),
    ("the ground that includes a part",
     {"platform/ground/end.cpp": ["platform/ground/end.h", "platform/terminal/keys.h"]},
     "platform/ground/end.cpp (ground) includes platform/terminal/keys.h (terminal)"),
    ("the ground that includes a shared port header",
     {"platform/ground/end.cpp": ["platform/ground/end.h", "platform/uart_registers.h"]},
     "platform/ground/end.cpp (ground) includes platform/uart_registers.h (shared)"),
    ("a circle within the ground, a header and its source as one",
     {"platform/ground/time.cpp": ["platform/ground/time.h", "platform/ground/end.h"],
      "platform/ground/end.cpp": ["platform/ground/end.h", "platform/ground/time.h"]},
     "an include circle: platform/ground/end -> platform/ground/time -> platform/ground/end"),
    ("the logic that includes the top",
     {"irport/driver.cpp": ["platform/top/access.h"]},
     "irport/driver.cpp, the logic, includes the top's platform/top/access.h"),
    ("an include of a file that is not there",
     {"platform/top/run.cpp": ["platform/sim_port/gone.h"]},
     "platform/top/run.cpp includes platform/sim_port/gone.h, which is not there"),
]


def write_tree(root, files):
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as text:
            text.write("".join(f'#include "{target}"\n' for target in includes))


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return result.returncode, result.stdout


def main():
    failures = []
    status, output = run_check(SOUND)
    if status != 0 or output:
        failures.append(f"the sound tree: status {status}, said:\n{output}")
    for name, changes, fault in CASES:
        status, output = run_check({**SOUND, **changes})
        if status != 1 or fault not in output.splitlines():
            failures.append(f"{name}: status {status}, expected the line\n  {fault}\nsaid:\n{output}")
    for failure in failures:
        print("FAILED", failure)
    print(f"{len(CASES) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
