#!/usr/bin/env python3
"""Instruction counts of pol-stock's three store jobs.

Makes the same store as bench/whole_program.py (1,000,000 records by
default, the same generator and seed) and runs the built program on it under
`valgrind --tool=cachegrind --cache-sim=no`, once for each job, with the same
scripted standard input: the list (choice 2),
one rewrite pass (choice 5, 1 liter more for the middle record) and one add
(choice 1). Each job starts from a fresh copy of the store.

It prints a Markdown table of the instructions each job executed ("I refs":
the program's own instructions and those of the libraries in its process,
not the kernel's). Unlike a wall time, the count hardly moves with the
machine's load, so two builds can be compared on a busy machine.

After each run the script checks data.txt as whole_program.py does, and
that the list wrote every record's line; it ends with status 1 if either is
wrong.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_program  # noqa: E402  (the store generator and its checks)

RECORDS = 1_000_000
I_REFS = re.compile(rb"^==\d+== I\s+refs:\s+([\d,]+)\s*$", re.MULTILINE)


def instructions(valgrind, program, stdin_path, stdout_path):
    """Runs the program under cachegrind in the current folder, its standard
    output to stdout_path, and gives the instructions it executed."""
    with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout:
        done = subprocess.run(
            [valgrind, "--tool=cachegrind", "--cache-sim=no",
             "--cachegrind-out-file=/dev/null", program],
            stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        raise whole_program.WrongOutput(
            f"{program} under valgrind ended with status {done.returncode}:\n"
            + done.stderr.decode(errors="replace"))
    found = I_REFS.search(done.stderr)
    if found is None:
        raise whole_program.WrongOutput(
            "no 'I refs' in valgrind's report:\n" +
            done.stderr.decode(errors="replace"))
    return int(found.group(1).replace(b",", b""))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True,
                        help="the built pol-stock")
    parser.add_argument("--records", type=int, default=RECORDS,
                        help=f"records in the store (default {RECORDS:,})")
    args = parser.parse_args()
    if args.records < 1:
        parser.error("--records must be at least 1")
    return args


def main():
    args = parse_arguments()
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        raise SystemExit(f"instructions: {program} is not a program")
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        raise SystemExit("instructions: valgrind is missing "
                         "(Debian package 'valgrind')")

    # A signal that ends the script still removes its folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    folder = tempfile.mkdtemp(prefix="pol-stock-instructions-",
                              dir=whole_program.temp_base())
    try:
        runner = whole_program.Runner(program, folder)
        store = whole_program.Store(args.records, seed=1)
        jobs = whole_program.Jobs(runner, store)
        listed = os.path.join(folder, "job.out")
        rows = []
        for job, stdin, after in (("list", jobs.list_input, store.data),
                                  ("pass", jobs.pass_input, store.after_pass),
                                  ("add", jobs.add_input, store.after_add)):
            runner.fresh(store.data)
            count = instructions(valgrind, program, stdin, listed)
            jobs.check_data(after, job)
            if job == "list":
                with open(listed, "rb") as f:
                    if store.list_lines not in f.read():
                        raise whole_program.WrongOutput(
                            "the list's output does not hold every record's "
                            "line in order")
            rows.append((job, count))
        print(f"pol-stock instruction counts: {program} (build type "
              f"{whole_program.build_type(program)}), {store.count:,} "
              f"records, data.txt {len(store.data) / 1e6:.2f} MB\n")
        print("| job | I refs | per record |")
        print("|---|---:|---:|")
        for job, count in rows:
            print(f"| {job} | {count:,} | {count / store.count:.0f} |")
        return 0
    except whole_program.WrongOutput as fault:
        print(f"instructions: wrong output: {fault}", file=sys.stderr)
        return 1
    finally:
        os.chdir("/")
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
