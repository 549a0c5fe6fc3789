#!/usr/bin/env python3
"""Whole-program benchmark of pol-stock.

Generates stores of 1,000, 100,000 and 1,000,000 records and runs the built
program on each, as a whole process with a scripted standard input, for the
three jobs every store pays for: the list (choice 2, standard output to
/dev/null), one rewrite pass (choice 5, 1 liter more for the middle record)
and one add (choice 1). In the same rounds it times the floors on the same
file: `cat data.txt > /dev/null` for the list and the add, and
`cp data.txt copy.txt && sync copy.txt` for the pass. Every round starts from
a fresh copy of the store, so no run sees what an earlier one wrote, and
goes through every size, so that the machine's changing load falls on all of
them alike.

It prints Markdown tables: medians over the rounds as ratios to their floors,
the peak resident memory of each job (the largest over the rounds), the time
per record at 100,000 and 1,000,000 records, and the targets, each marked met
or missed from the figures measured.

Times come from spawning the process straight from this script. Peak memory
comes from separate runs under /usr/bin/time -f %M: a process started from
this script would inherit the script's own high-water mark, while /usr/bin/time
forks the program from a small process.

Every run's output is checked: the list writes one line per record, equal to
the expected line; after the pass data.txt holds the expected bytes; after the
add the new record, numbered one above the largest, stands at the end. Any
wrong output ends the script with status 1; missed targets do not.

--check runs one round at 100,000 records with every check and no verdict on
the times, so that the benchmark keeps working between the timed runs.

--program given twice compares two programs side by side in one run, in
pairs: in every round, for each store size and each job, the two programs
run the job one right after the other on fresh copies of the same store, the
first of them swapping from one round to the next (A B, then B A), and the
pair's ratio (second / first) is taken at once. The comparison prints, for
each size and job, the median of these ratios pair by pair and their range
(the smallest and the largest), so that a change of a tenth cannot hide in
the noise of two separate medians. A comparison needs at least 15 rounds.

The script and every process it starts run on one processor (--cpu, the
last one this process may use unless given), as `taskset -c` would pin
them, so that no run moves between processors or waits on another's caches.
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import sys
import tempfile
import time

DATA_FILE = "data.txt"
LARGEST = 4294967295

SIZES = (1_000, 100_000, 1_000_000)
CHECK_SIZE = 100_000
ROUNDS = 21
# The fewest rounds, so pairs, of a comparison of two programs.
LEAST_PAIRS = 15

# The targets, at 1,000,000 records, as ratios to the floors of the same run.
LIST_PER_CAT = 6.0
ADD_PER_CAT = 4.0
PASS_PER_CP_SYNC = 1.5
PEAK_KIB = 8 * 1024
GROWTH = 1.2

# Words of names: Latin ones and Cyrillic ones in the Windows-1251 code page,
# which the program keeps as the bytes they are.
WORDS = [w.encode("ascii") for w in (
    "Diesel fuel Motor oil Gear Hydraulic Transmission fluid Grease Kerosene "
    "Petrol Jet Arctic Summer Winter Premium grade A-76 A-92 AI-95 AI-98 "
    "5W-30 10W-40 15W-40 80W-90 SAE ISO VG 32 46 68 EP2 Lithium Synthetic "
    "semi-synthetic mineral Compressor Turbine Industrial marine aviation "
    "TS-1 RT DT-L DT-Z barrel canister drum").split()] + [
        w.encode("cp1251") for w in
        "Дизельное топливо Масло моторное Бензин Керосин Смазка "
        "Литол-24 Солидол Нигрол трансмиссионное индустриальное".split()]

TERMINATOR = b"<br/>\n"
ADDED_NAME = b"Arctic diesel fuel "  # as a pass would write it back
ADDED_PRICE = 123
MIDDLE_VOLUME = 999_999_999  # one liter more makes it one digit longer


class WrongOutput(Exception):
    """A run of the program wrote something other than expected."""


class Store:
    """A generated store: the bytes of data.txt and what the jobs must give."""

    def __init__(self, count, seed, hand_spaced=0):
        """With `hand_spaced` N above 0, every Nth record, from the first on,
        stands in data.txt with two spaces after its number: a record that
        the program reads byte by byte and that a pass writes anew in its
        own form."""
        rng = random.Random(seed * 7919 + count)
        names = [self._name(rng) for _ in range(4096)]
        records = []
        stored = []
        list_lines = []
        middle = count // 2
        for index, number in enumerate(self._numbers(count, rng)):
            flag = rng.getrandbits(1)
            name = names[rng.getrandbits(12)]
            price = self._value(rng)
            volume = MIDDLE_VOLUME if index == middle else self._value(rng)
            records.append(store_text(number, flag, price, volume, name))
            stored.append(records[-1] if hand_spaced <= 0 or
                          index % hand_spaced != 0 else
                          records[-1].replace(b" ", b"  ", 1))
            list_lines.append(list_line(number, flag, price, volume, name))
            if index == middle:
                self.middle_number = number
                passed = store_text(number, flag, price, volume + 1, name)
        self.count = count
        self.data = b"".join(stored)
        self.after_pass = (b"".join(records[:middle]) + passed +
                           b"".join(records[middle + 1:]))
        self.list_lines = b"".join(list_lines)
        self.largest_number = number
        self.after_add = self.data + store_text(number + 1, 0, ADDED_PRICE, 0,
                                                ADDED_NAME)

    @staticmethod
    def _name(rng):
        words = [rng.choice(WORDS) for _ in range(rng.randint(1, 5))]
        return b" ".join(words) + b" "

    @staticmethod
    def _value(rng):
        """A price or volume of 1 to 10 digits, each width as likely."""
        width = rng.randint(1, 10)
        if width == 1:
            return rng.randrange(10)
        return rng.randrange(10 ** (width - 1), min(10 ** width, LARGEST + 1))

    @staticmethod
    def _numbers(count, rng):
        """Ascending record numbers of every width from 1 to 10 digits, a
        tenth of the store for each width, with the gaps deletions leave."""
        number = 1
        for width in range(1, 11):
            share = count // 10 + (count % 10 if width == 10 else 0)
            number = max(number, 10 ** (width - 1))
            for _ in range(share):
                yield number
                number += 1 + (rng.getrandbits(3) == 0)


def store_text(number, flag, price, volume, name):
    """A record as the program writes it to data.txt."""
    return b"%d %d %d %d\n%s\n%s" % (number, flag, price, volume, name,
                                    TERMINATOR)


def list_line(number, flag, price, volume, name):
    """A record's line of the list, as the program's list writes it."""
    kind = b"Fuel" if flag else b"Lubricant"
    return b"POL \xb9%d.\t%s\t%s.\tPrice: %d.\tVolume: %d\n" % (
        number, name, kind, price, volume)


def first_difference(got, expected, what):
    """Raises WrongOutput naming the first line where `got` departs."""
    if got == expected:
        return
    at = 0
    while got[at:at + 65536] == expected[at:at + 65536]:
        at += 65536
    at = next((at + i for i, (a, b) in
               enumerate(zip(got[at:at + 65536], expected[at:at + 65536]))
               if a != b), min(len(got), len(expected)))
    line = expected.count(b"\n", 0, at) + 1
    start = expected.rfind(b"\n", 0, at) + 1

    def line_of(text):
        end = text.find(b"\n", start)
        return text[start:end if end >= 0 else len(text)]

    raise WrongOutput(
        f"{what}: {len(got)} bytes where {len(expected)} were expected; "
        f"first difference on line {line}: got {line_of(got)!r}, "
        f"expected {line_of(expected)!r}")


class Runner:
    """Runs processes in the store folder, which is the current folder."""

    def __init__(self, program, folder):
        self.program = program
        self.folder = folder
        self.store = os.path.join(folder, "store")
        os.mkdir(self.store)
        os.chdir(self.store)
        self.cat = tool("cat")
        self.cp = tool("cp")
        self.sync = tool("sync")
        self.time = "/usr/bin/time"
        if not os.access(self.time, os.X_OK):
            raise SystemExit("whole_program: /usr/bin/time is missing "
                             "(Debian package 'time')")
        self.peak_file = os.path.join(folder, "peak.txt")

    def script(self, name, text):
        """A file holding the standard input of one run."""
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(text)
        return path

    def fresh(self, data):
        """Empties the store folder and writes data.txt anew, synced, so that
        no write-back of it is left to disturb the runs."""
        for entry in os.listdir("."):
            if os.path.isdir(entry) and not os.path.islink(entry):
                shutil.rmtree(entry)
            else:
                os.remove(entry)
        if data is None:
            return
        fd = os.open(DATA_FILE, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)

    def timed(self, argv, stdin=os.devnull, stdout=os.devnull):
        """Runs argv and gives its wall time in seconds."""
        actions = [
            (os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, stdout,
             os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        ]
        start = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
        _, status, _ = os.wait4(pid, 0)
        elapsed = (time.perf_counter_ns() - start) / 1e9
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            raise WrongOutput(f"{' '.join(argv)} ended with status {code}")
        return elapsed

    def use(self, program):
        """Makes `program` the one that the next runs start."""
        self.program = program

    def program_run(self, stdin, stdout=os.devnull):
        return self.timed([self.program], stdin, stdout)

    def peak_kib(self, stdin, stdout=os.devnull):
        """Runs the program under /usr/bin/time and gives its peak resident
        memory in KiB."""
        self.timed([self.time, "-f", "%M", "-o", self.peak_file, self.program],
                   stdin, stdout)
        with open(self.peak_file, "rb") as f:
            return int(f.read().split()[-1])

    def cat_floor(self):
        return self.timed([self.cat, DATA_FILE])

    def cp_sync_floor(self):
        seconds = (self.timed([self.cp, DATA_FILE, "copy.txt"]) +
                   self.timed([self.sync, "copy.txt"]))
        os.remove("copy.txt")
        return seconds


def tool(name):
    path = shutil.which(name)
    if path is None:
        raise SystemExit(f"whole_program: {name} is missing")
    return path


def read_data():
    with open(DATA_FILE, "rb") as f:
        return f.read()


class Measurement:
    """The figures of one store size: seconds per round, peaks in KiB."""

    def __init__(self, store):
        self.count = store.count
        self.size = len(store.data)
        self.seconds = {job: [] for job in ("cat", "list", "add", "cp_sync",
                                            "pass")}
        self.peaks = {job: [] for job in ("list", "add", "pass")}

    def median(self, job):
        return statistics.median(self.seconds[job])

    def ratio(self, job):
        floor = "cp_sync" if job == "pass" else "cat"
        return self.median(job) / self.median(floor)

    def peak(self, job):
        return max(self.peaks[job])

    def per_record(self, job):
        return self.median(job) / self.count


JOBS = ("list", "pass", "add")


class Jobs:
    """The scripted inputs of the three jobs on one store."""

    def __init__(self, runner, store):
        self.runner = runner
        self.store = store
        name = str(store.count)
        self.list_input = runner.script(f"list-{name}.in", b"2\n0\n")
        self.pass_input = runner.script(f"pass-{name}.in",
                                        b"5\n%d\n1\n0\n" % store.middle_number)
        self.add_input = runner.script(
            f"add-{name}.in", b"1\n0\n%s\n%d\n0\n" % (ADDED_NAME, ADDED_PRICE))

    def check_list(self):
        """Checks the list's whole output once, captured to a file. The frame
        around the list lines is what the program writes for an empty store,
        where the menu comes first."""
        runner = self.runner
        listed = os.path.join(runner.folder, "list.out")

        def output(stdin):
            runner.program_run(stdin, listed)
            with open(listed, "rb") as f:
                return f.read()

        runner.fresh(None)
        menu = output(runner.script("exit.in", b"0\n"))
        empty_list = output(self.list_input)
        if not menu or not empty_list.startswith(menu):
            raise WrongOutput("the list of an empty store does not begin "
                              "with the menu")
        runner.fresh(self.store.data)
        first_difference(
            output(self.list_input),
            menu + self.store.list_lines + empty_list[len(menu):],
            f"list of {self.store.count:,} records")
        os.remove(listed)

    def check_data(self, expected, job):
        first_difference(read_data(), expected, f"data.txt after the {job} "
                         f"({self.store.count:,} records)")

    def floors(self, m):
        """Times both floors once on a fresh store."""
        self.runner.fresh(self.store.data)
        m.seconds["cat"].append(self.runner.cat_floor())
        m.seconds["cp_sync"].append(self.runner.cp_sync_floor())

    def job(self, job, m):
        """Times `job` once on a fresh store, checking data.txt after it."""
        runner = self.runner
        store = self.store
        script, after = {
            "list": (self.list_input, store.data),
            "pass": (self.pass_input, store.after_pass),
            "add": (self.add_input, store.after_add),
        }[job]
        runner.fresh(store.data)
        m.seconds[job].append(runner.program_run(script))
        self.check_data(after, job)

    def peak(self, job, m):
        """Measures the peak memory of `job` in a run of its own."""
        runner = self.runner
        store = self.store
        script, after = {
            "list": (self.list_input, store.data),
            "pass": (self.pass_input, store.after_pass),
            "add": (self.add_input, store.after_add),
        }[job]
        runner.fresh(store.data)
        m.peaks[job].append(runner.peak_kib(script))
        self.check_data(after, job)

    def round(self, m):
        """Times every job and its floor once on a fresh store, and measures
        each job's peak memory in a run of its own."""
        self.floors(m)
        for job in JOBS:
            self.job(job, m)
            self.peak(job, m)


def measure(runner, programs, sizes, rounds, hand_spaced):
    """Checks each store's list with every program, then runs the rounds,
    and gives each program's figures (in the order of `programs`), one
    Measurement a size. A round goes
    through every store size, so that the machine's changing load falls on
    all of them alike and the time per record can be compared across sizes;
    each size is run by every program in turn, the first of them changing
    from one round to the next."""
    stores = [Store(count, seed=1, hand_spaced=hand_spaced)
              for count in sizes]
    jobs = [Jobs(runner, store) for store in stores]
    results = [[Measurement(store) for store in stores] for _ in programs]
    for program in programs:
        runner.use(program)
        for job in jobs:
            job.check_list()
    if len(programs) == 1:
        runner.use(programs[0])
        for round_index in range(rounds):
            for index, job in enumerate(jobs):
                job.round(results[0][index])
        return results
    # Two programs: each job in pairs, one run of each right after the
    # other, the first swapping from round to round; the floors once a round,
    # shared by both.
    for round_index in range(rounds):
        order = (0, 1) if round_index % 2 == 0 else (1, 0)
        for index, job in enumerate(jobs):
            job.floors(results[0][index])
            for name in ("cat", "cp_sync"):
                results[1][index].seconds[name].append(
                    results[0][index].seconds[name][-1])
            for name in JOBS:
                for which in order:
                    runner.use(programs[which])
                    job.job(name, results[which][index])
            for which in order:
                runner.use(programs[which])
                for name in JOBS:
                    job.peak(name, results[which][index])
    return results


def ms(seconds):
    return f"{seconds * 1e3:.1f} ms" if seconds >= 0.01 else \
        f"{seconds * 1e3:.2f} ms"


def print_results(results, rounds, verdict):
    print(f"Medians of {rounds} rounds; peak resident memory is the largest "
          f"of the rounds.\n")
    print("| records | data.txt | cat | list | add | cp + sync | pass | "
          "peak RSS list / pass / add |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for m in results:
        print(f"| {m.count:,} | {m.size / 1e6:.2f} MB | {ms(m.median('cat'))} "
              f"| {ms(m.median('list'))} = {m.ratio('list'):.1f} x cat "
              f"| {ms(m.median('add'))} = {m.ratio('add'):.1f} x cat "
              f"| {ms(m.median('cp_sync'))} "
              f"| {ms(m.median('pass'))} = {m.ratio('pass'):.2f} x cp + sync "
              f"| {m.peak('list'):,} / {m.peak('pass'):,} / "
              f"{m.peak('add'):,} KiB |")

    by_count = {m.count: m for m in results}
    mid, big, small = (by_count.get(n) for n in (100_000, 1_000_000, 1_000))
    if mid and big:
        print("\n| time per record | 100,000 | 1,000,000 | growth |")
        print("|---|---:|---:|---:|")
        for job in ("list", "add", "pass"):
            print(f"| {job} | {mid.per_record(job) * 1e9:.0f} ns "
                  f"| {big.per_record(job) * 1e9:.0f} ns "
                  f"| {big.per_record(job) / mid.per_record(job):.2f} x |")
    if not verdict:
        return
    if not (small and mid and big):
        print("\nThe targets need the stores of 1,000, 100,000 and "
              "1,000,000 records.")
        return

    peaks = [m.peak(job) for m in results for job in ("list", "pass", "add")]
    targets = [
        (f"list <= {LIST_PER_CAT:g} x cat", f"{big.ratio('list'):.1f} x",
         big.ratio("list") <= LIST_PER_CAT),
        (f"add <= {ADD_PER_CAT:g} x cat", f"{big.ratio('add'):.1f} x",
         big.ratio("add") <= ADD_PER_CAT),
        (f"pass <= {PASS_PER_CP_SYNC:g} x cp + sync",
         f"{big.ratio('pass'):.2f} x", big.ratio("pass") <= PASS_PER_CP_SYNC),
        (f"peak RSS of every run, at every size, <= {PEAK_KIB:,} KiB",
         f"{max(peaks):,} KiB", max(peaks) <= PEAK_KIB),
    ]
    for job in ("list", "add", "pass"):
        growth = big.per_record(job) / mid.per_record(job)
        targets.append((f"{job} per record at 1,000,000 <= {GROWTH:g} x "
                        f"100,000", f"{growth:.2f} x", growth <= GROWTH))
    print("\n| target (1,000,000 records) | measured | |")
    print("|---|---:|---|")
    for name, figure, met in targets:
        print(f"| {name} | {figure} | {'met' if met else 'missed'} |")


def pair_ratios(first, second, job):
    """The second program's time as a ratio to the first's, pair by pair."""
    return [b / a for a, b in zip(first.seconds[job], second.seconds[job])]


def print_comparison(first, second, cpu):
    """The second program's times as ratios to the first's, pair by pair:
    their median and their range, with the medians of the times beside."""
    pairs = len(first[0].seconds["list"])
    print(f"\nSecond / first, pair by pair: {pairs} pairs of runs a job and "
          f"size, each pair back to back (A B, then B A), all on processor "
          f"{cpu}.\n")
    print("| records | job | first (median) | second (median) "
          "| second / first: median | range |")
    print("|---:|---|---:|---:|---:|---:|")
    for a, b in zip(first, second):
        for job in JOBS:
            ratios = pair_ratios(a, b, job)
            print(f"| {a.count:,} | {job} | {ms(a.median(job))} "
                  f"| {ms(b.median(job))} "
                  f"| {statistics.median(ratios):.3f} "
                  f"| {min(ratios):.3f} - {max(ratios):.3f} |")


def default_program():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for build in ("build-release", "build"):
        path = os.path.join(root, build, "pol-stock")
        if os.access(path, os.X_OK):
            return path
    raise SystemExit("whole_program: no built pol-stock in build-release/ "
                     "or build/; name it with --program")


def build_type(program):
    """The CMAKE_BUILD_TYPE of the build folder holding `program`, if any."""
    cache = os.path.join(os.path.dirname(program), "CMakeCache.txt")
    try:
        with open(cache, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "none"
    except OSError:
        pass
    return "unknown"


def temp_base():
    """$TMPDIR made absolute, or the system's default."""
    base = os.environ.get("TMPDIR")
    if base and os.path.isdir(base):
        return os.path.abspath(base)
    return tempfile.gettempdir()


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", action="append",
                        help="the built pol-stock (default: "
                        "build-release/pol-stock, else build/pol-stock); "
                        "given twice, the two are compared side by side")
    parser.add_argument("--check", action="store_true",
                        help=f"one round at {CHECK_SIZE:,} records with every "
                        "check, no verdict on the times")
    parser.add_argument("--rounds", type=int, help=f"rounds per store size "
                        f"(default {ROUNDS}, 1 with --check)")
    parser.add_argument("--sizes", help="store sizes, parted by commas "
                        "(default 1000,100000,1000000)")
    parser.add_argument("--hand-spaced", type=int, default=0, metavar="N",
                        help="every Nth record of each store hand-spaced "
                        "(two spaces after its number), so that it is read "
                        "byte by byte and a pass writes it anew (default: "
                        "none)")
    parser.add_argument("--cpu", type=int, help="the processor that every "
                        "run is pinned to (default: the last one this "
                        "process may use)")
    args = parser.parse_args()
    if args.hand_spaced < 0:
        parser.error("--hand-spaced must be at least 0")
    if args.rounds is not None and args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if args.program and len(args.program) > 2:
        parser.error("--program may be given at most twice")
    if (args.program and len(args.program) == 2 and not args.check and
            args.rounds is not None and args.rounds < LEAST_PAIRS):
        parser.error(f"a comparison needs at least {LEAST_PAIRS} rounds")
    return args


def pin(cpu):
    """Pins this process, and so every process it starts, to `cpu` (the
    last one allowed when None); gives the processor."""
    allowed = sorted(os.sched_getaffinity(0))
    if cpu is None:
        cpu = allowed[-1]
    elif cpu not in allowed:
        raise SystemExit(f"whole_program: processor {cpu} is not one this "
                         f"process may use ({allowed})")
    os.sched_setaffinity(0, {cpu})
    return cpu


def main():
    args = parse_arguments()
    programs = [os.path.abspath(p) for p in
                (args.program or [default_program()])]
    for program in programs:
        if not os.access(program, os.X_OK):
            raise SystemExit(f"whole_program: {program} is not a program")
    if args.sizes:
        sizes = [int(s.replace("_", "")) for s in args.sizes.split(",")]
    else:
        sizes = [CHECK_SIZE] if args.check else list(SIZES)
    if min(sizes) < 1:
        raise SystemExit("whole_program: a store needs at least one record")
    rounds = args.rounds or (1 if args.check else ROUNDS)
    cpu = pin(args.cpu)

    # A signal that ends the script still removes its folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    folder = tempfile.mkdtemp(prefix="pol-stock-bench-", dir=temp_base())
    try:
        runner = Runner(programs[0], folder)
        results = measure(runner, programs, sizes, rounds, args.hand_spaced)
        for index, program in enumerate(programs):
            if index > 0:
                print()
            which = ("", "first: ", "second: ")[
                index + 1 if len(programs) > 1 else 0]
            print(f"pol-stock whole-program benchmark: {which}{program} "
                  f"(build type {build_type(program)})\n")
            print_results(results[index], rounds, verdict=not args.check)
        if len(programs) > 1:
            print_comparison(results[0], results[1], cpu)
        print("\nEvery output was as expected.")
        return 0
    except WrongOutput as fault:
        print(f"whole_program: wrong output: {fault}", file=sys.stderr)
        return 1
    finally:
        os.chdir("/")
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
