#!/usr/bin/env python3
"""Stress run: copies of pol-stock at work in one folder while the store's
files are changed behind them, every report checked.

N copies of the built program (default 8) run for T seconds (default 180)
in one folder over a store of 50,000 records. Each copy is one process,
fed one command at a time on its standard input (add, change, delete, add
volume, subtract volume, list, with the answers each needs); the next
command goes once the menu is back. Meanwhile two actors work on the
folder:

- the lock actor, every second, removes data.txt.lock, renames it, or
  replaces it with a new empty file, at random;
- the editor, every 0.5 to 2 s, does what an operator does who edits the
  store by hand: copies the current data.txt, appends a record of its own
  (named "Hand edit <k>", numbered one past the copy's largest number) and
  moves the copy over data.txt (rename). It keeps the file it replaced open,
  to see what is still written to it afterwards;
- the appender, every 0.5 to 2 s, edits data.txt in place as `>>` does:
  opens it for appending, reads its end, and appends a record of its own
  (named "Hand append <k>", numbered one past the largest there); it reads
  again a data.txt that was replaced while it read it.

A move undoes whatever was committed between the start of its copy and the
rename: that is the moved copy's own staleness, not the program's fault.
So has an append its own: one that another write came in between its read
and its write (its number may then stand twice), one whose data.txt was
replaced right at its write (its record may have gone to a file that is no
longer the store), and one that a move touched (the moved copy may lack
it); such appends are counted as the edit's own staleness, apart from lost
and false, and a duplicate number of one is not held against the program.
Every time below is taken so that it errs towards staleness: a command
runs from before its input is written until its next menu is read, a move
from before its copy is read until its rename has returned. A command
whose run meets a move's is "touched" by it; only the effect of a touched
command may be missing for that reason.

Each copy changes only records of its own (the initial numbers n with
n mod N = its index), so that what each record holds follows from its
copy's reports alone, in order; names given by adds and changes are unique.
For each record the checker keeps the set of states it may be in after each
report (a touched command may or may not have kept its effect), and finds:

- false: a report that no possible state allows (no such record where it
  must exist, not enough where there is enough, ...); a refusal whose
  effect is there at the end; an add reported done whose record went into
  a data.txt already replaced (written to the editor's old file after the
  move), or stands twice; a duplicate number in the final data.txt; a list
  that shows one of the copy's own records in a state it cannot be in, a
  refused add's record, or numbers out of order (one that stands twice in
  the final data.txt is counted there alone); an output that is none of the
  program's.
- lost: a record whose final state is none of its possible states (an
  effect reported done is missing and no move can have undone it), an add
  reported done whose record is missing though no move touched it, a hand
  edit missing from the final data.txt (no later move can drop it, as each
  copies the data.txt of its time), a hand append that stood in data.txt
  right after its write and is missing at the end, no move touching it.
- stale: a record whose final state lacks a touched command's effect, an
  add reported done, touched by a move, whose record is missing (and not in
  a replaced file).
- the edits' own staleness: hand appends that raced another write or a
  move, as above, counted apart again.

It prints the operations, each outcome's count, and lost, false and stale
with their parts; the status is 1 when anything is lost or false, 2 on a
usage or setup error.

    python3 tests/stress/replaced_store.py --program build/pol-stock
    python3 tests/stress/replaced_store.py --copies 16 --seconds 600 --seed 7
"""

import argparse
import os
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

LARGEST = 4294967295

PAUSE = b"Press any key to continue . . . \n"
ADD_DIALOGUE = (b"Add new material.\n"
                b"Input 1 to add a fuel and 0 to add a lubricant: "
                b"Input a name: Input the price of one liter: ")
NUMBER_PROMPT = b"Input the number of POL: "
DONE_TEXTS = {
    "change": b"Changes were saved.\n",
    "delete": b"The record was deleted.\n",
    "add volume": b"Volume was added.\n",
    "subtract volume": b"Volume was substracted.\n",
}
VOLUME_TOO_LARGE = (b"The volume would exceed 4294967295; "
                    b"nothing was changed.\n")
VOLUME_SHORT = b"There is not enough of this fuel In the stock.\n"
NO_SUCH = b"There is no POL with number "
NOT_ADDED = b"; the new POL was not added.\n"
SEE_THE_LIST = b"; see the list before adding it again.\n"
NOTHING_CHANGED = b"; nothing was changed.\n"
LIST_ENDS = (b"; the records after it are not shown.\n",
             b"; the records are not shown.\n", b".\n")
# Why the store failed, as the program says it (numbers of lines taken out).
SENTENCES = (
    b"data.txt is in use by another pol-stock",
    b"data.txt.lock cannot be used",
    b"data.txt is read-only",
    b"data.txt cannot be read",
    b"data.txt is damaged at line #",
    b"data.txt cannot be written",
    b"data.txt cannot be written, and the new POL may be in it",
    b"No number is left for a new POL",
    b"temp.txt cannot be written",
    b"data.txt cannot be replaced",
    b"data.txt holds a record too large for memory at line #",
    b"data.txt was replaced during the change",
    b"data.txt is a link",
    b"data.txt was edited during the change",
)
LIST_LINE = re.compile(
    rb"POL (?:\xb9|\xe2\x84\x96)(\d+)\.\t(.*)\t(Fuel|Lubricant)\."
    rb"\tPrice: (\d+)\.\tVolume: (\d+)")
RECORD_LINE = re.compile(rb"^(\d+) ([01]) (\d+) (\d+)$")
RECORD_LINES = re.compile(rb"^(\d+) [01] \d+ \d+$", re.M)

# How long one command may take before the copy counts as hanging.
HANG_SECONDS = 300


def initial_state(number):
    """The state of initial record `number`: (name, fuel, price, volume)."""
    return ("Grade %d oil" % number, number % 2 == 1, 10 + number % 990,
            1000 + number % 5000)


def record_text(number, fuel, price, volume, name):
    """A record as the program writes it: the one writer of records here."""
    return b"%d %d %d %d\n%s\n<br/>\n" % (number, 1 if fuel else 0, price,
                                          volume, name.encode("latin-1"))


def store_text(records):
    texts = []
    for number in range(1, records + 1):
        name, fuel, price, volume = initial_state(number)
        texts.append(record_text(number, fuel, price, volume, name + " "))
    return b"".join(texts)


def program_environment():
    return dict(os.environ, LC_ALL="C", LANG="C")


def learn_menu(program):
    """The menu as `program` writes it, learnt from one run that is given 0
    at once, in a folder of its own."""
    folder = tempfile.mkdtemp(prefix="pol-stock-menu-")
    try:
        run = subprocess.run([program], input=b"0\n", cwd=folder,
                             capture_output=True, env=program_environment(),
                             timeout=HANG_SECONDS)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return run.stdout


def normal_name(raw):
    return " ".join(raw.decode("latin-1").split())


def parse_store(data):
    """The records of data.txt as [(number, name, fuel, price, volume)], and
    whether every byte was part of a well-formed record."""
    records = []
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    else:
        return records, False
    if len(lines) % 3 != 0:
        return records, False
    for at in range(0, len(lines), 3):
        match = RECORD_LINE.match(lines[at])
        if not match or lines[at + 2] != b"<br/>":
            return records, False
        records.append((int(match.group(1)), normal_name(lines[at + 1]),
                        match.group(2) == b"1", int(match.group(3)),
                        int(match.group(4))))
    return records, True


class Operation:
    __slots__ = ("copy", "kind", "number", "name", "fuel", "price", "amount",
                 "start", "end", "outcome", "piece", "shown")

    def __init__(self, copy, kind):
        self.copy = copy
        self.kind = kind
        self.number = None
        self.name = None
        self.fuel = None
        self.price = None
        self.amount = None
        self.start = None
        self.end = None
        self.outcome = None
        self.piece = None
        self.shown = None  # for a list: what it showed, see Copy.check_list

    def input(self):
        if self.kind == "add":
            return "1\n%d\n%s\n%d\n" % (1 if self.fuel else 0, self.name,
                                        self.price)
        if self.kind == "change":
            return "3\n%d\n%s\n%d\n" % (self.number, self.name, self.price)
        if self.kind == "delete":
            return "4\n%d\n" % self.number
        if self.kind == "add volume":
            return "5\n%d\n%d\n" % (self.number, self.amount)
        if self.kind == "subtract volume":
            return "6\n%d\n%d\n" % (self.number, self.amount)
        return "2\n"

    def describe(self):
        words = [self.kind]
        if self.number is not None:
            words.append(str(self.number))
        if self.name is not None:
            words.append(repr(self.name))
        if self.amount is not None:
            words.append(str(self.amount))
        return " ".join(words) + " -> " + str(self.outcome)


def sentence_of(text):
    """The failure sentence `text` is, with line numbers as '#', or None."""
    general = re.sub(rb"line \d+$", b"line #", text)
    return general.decode() if general in SENTENCES else None


def classify(op, piece):
    """The outcome of `op` from its output `piece` (between two menus):
    "done", "no such", "short", "too large", "uncertain", "refused: <why>",
    "listed", or "odd"."""
    if op.kind == "add":
        if piece == ADD_DIALOGUE:
            return "done"
        if not piece.startswith(ADD_DIALOGUE) or not piece.endswith(PAUSE):
            return "odd"
        rest = piece[len(ADD_DIALOGUE):-len(PAUSE)]
        for end, outcome in ((SEE_THE_LIST, "uncertain"),
                             (NOT_ADDED, "refused")):
            if rest.endswith(end):
                why = sentence_of(rest[:-len(end)])
                if why is None:
                    return "odd"
                return outcome + ": " + why
        return "odd"
    if not piece.endswith(PAUSE):
        return "odd"
    rest = piece[:-len(PAUSE)]
    if op.kind == "list":
        lines = rest.split(b"\n")
        lines.pop()  # what follows the last line break
        last = lines[-1] if lines else b""
        if last and not last.startswith(b"POL "):
            for end in LIST_ENDS:
                if (last + b"\n").endswith(end):
                    why = sentence_of(last[:-(len(end) - 1)])
                    return "odd" if why is None else "refused: " + why
            return "odd"
        return "listed"
    if not rest.startswith(NUMBER_PROMPT):
        return "odd"
    if rest.endswith(DONE_TEXTS[op.kind]):
        return "done"
    if rest.endswith(NO_SUCH + b"%d.\n" % op.number):
        return "no such"
    if op.kind == "subtract volume" and rest.endswith(VOLUME_SHORT):
        return "short"
    if op.kind == "add volume" and rest.endswith(VOLUME_TOO_LARGE):
        return "too large"
    if rest.endswith(NOTHING_CHANGED):
        tail = rest[:-len(NOTHING_CHANGED)]
        why = sentence_of(tail[tail.rfind(b": ") + 2:])
        return "odd" if why is None else "refused: " + why
    return "odd"


class Copy(threading.Thread):
    """One copy of the program and the commands it is given."""

    def __init__(self, index, copies, run):
        super().__init__(daemon=True)
        self.index = index
        self.copies = copies
        self.run_ = run
        self.random = random.Random(run.seed * 1000 + index)
        self.own = list(range(index or copies, run.records + 1, copies))
        self.operations = []
        self.adds = 0
        self.changes = 0
        self.error = None

    def next_operation(self):
        r = self.random
        roll = r.random()
        op = None
        if roll < 0.18:
            op = Operation(self.index, "add")
            self.adds += 1
            op.name = "Add c%d n%d" % (self.index, self.adds)
            op.fuel = r.random() < 0.5
            op.price = r.randint(1, 999)
            return op
        if roll < 0.95 - 0.04:
            kinds = ("change", "delete", "add volume", "subtract volume")
            op = Operation(self.index,
                           r.choices(kinds, weights=(25, 5, 35, 35))[0])
        elif roll < 0.95:
            op = Operation(self.index, "add volume")
            op.amount = LARGEST  # too large for any volume but 0
        else:
            return Operation(self.index, "list")
        op.number = r.choice(self.own)
        if op.kind == "change":
            self.changes += 1
            op.name = "Change c%d n%d" % (self.index, self.changes)
            op.price = r.randint(1, 999)
        elif op.amount is None and op.kind != "delete":
            op.amount = r.randint(1, 3000)
        return op

    def run(self):
        try:
            self.work()
        except Exception as error:  # reported with the summary
            self.error = "%s: %s" % (type(error).__name__, error)

    def read_until_menu(self, process, output, since):
        """Reads until a menu stands in `output` at or after `since`; gives
        its position, or None when the program ended or hung."""
        deadline = time.monotonic() + HANG_SECONDS
        searched = since
        while True:
            at = output.find(self.run_.menu, searched)
            if at >= 0:
                return at
            searched = max(since, len(output) - len(self.run_.menu))
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([process.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(process.stdout.fileno(), 1 << 20)
            if not chunk:
                return None
            output += chunk

    def work(self):
        process = subprocess.Popen([self.run_.program], cwd=self.run_.folder,
                                   stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE,
                                   env=program_environment())
        output = bytearray()
        at = self.read_until_menu(process, output, 0)
        if at is None:
            self.error = "no menu at the start"
            process.kill()
            return
        done_to = at + len(self.run_.menu)
        while time.monotonic() < self.run_.ends:
            op = self.next_operation()
            op.start = time.monotonic()
            process.stdin.write(op.input().encode("latin-1"))
            process.stdin.flush()
            at = self.read_until_menu(process, output, done_to)
            op.end = time.monotonic()
            if at is None:
                op.outcome = "hung or ended"
                op.piece = bytes(output[done_to:])
                self.operations.append(op)
                process.kill()
                return
            piece = bytes(output[done_to:at])
            del output[:at + len(self.run_.menu)]
            done_to = 0
            op.outcome = classify(op, piece)
            if op.outcome == "listed":
                op.shown = self.shown_by_list(piece)
            elif op.outcome == "odd":
                op.piece = piece[-400:]
            self.operations.append(op)
        process.stdin.write(b"0\n")
        process.stdin.close()
        process.stdout.read()
        process.wait()

    def shown_by_list(self, piece):
        """What a list shows that can be checked: this copy's own records,
        by number; the names of adds; and the numbers that did not rise."""
        own = {}
        add_names = set()
        out_of_order = set()
        previous = 0
        for match in LIST_LINE.finditer(piece):
            number = int(match.group(1))
            if number <= previous:
                out_of_order.add(number)
            previous = number
            name = normal_name(match.group(2))
            if number <= self.run_.records and number % self.copies == (
                    self.index % self.copies):
                own[number] = (name, match.group(3) == b"Fuel",
                               int(match.group(4)), int(match.group(5)))
            if name.startswith("Add c"):
                add_names.add(name)
        return own, add_names, out_of_order


class LockActor(threading.Thread):
    """Removes, renames or replaces data.txt.lock every second."""

    def __init__(self, run):
        super().__init__(daemon=True)
        self.run_ = run
        self.random = random.Random(run.seed * 1000 + 999)
        self.actions = {"removed": 0, "renamed": 0, "replaced": 0}

    def run(self):
        lock = os.path.join(self.run_.folder, "data.txt.lock")
        while not self.run_.stop.wait(1.0):
            action = self.random.choice(sorted(self.actions))
            try:
                if action == "removed":
                    os.unlink(lock)
                elif action == "renamed":
                    os.rename(lock, lock + ".old")
                else:
                    with open(lock + ".new", "wb"):
                        pass
                    os.rename(lock + ".new", lock)
                self.actions[action] += 1
            except FileNotFoundError:
                pass


class Editor(threading.Thread):
    """Moves a hand-edited copy of data.txt over it every 0.5 to 2 s."""

    def __init__(self, run):
        super().__init__(daemon=True)
        self.run_ = run
        self.random = random.Random(run.seed * 1000 + 998)
        self.moves = []  # (start, end) of each move
        self.hand = {}  # name -> number of each hand-made record
        # Records written to a replaced data.txt after it was replaced, by
        # name.
        self.written_after = {}
        self.retries = 0

    def run(self):
        data = os.path.join(self.run_.folder, "data.txt")
        edit = os.path.join(self.run_.folder, "hand.txt")
        replaced = None  # (descriptor, size at the move)
        while not self.run_.stop.wait(self.random.uniform(0.5, 2.0)):
            self.look_after(replaced)
            replaced = None
            start = time.monotonic()
            try:
                with open(data, "rb") as f:
                    text = f.read()
            except FileNotFoundError:
                continue
            # A copy caught in the middle of an append is taken again.
            if text and not text.endswith(b"<br/>\n"):
                self.retries += 1
                continue
            number = max((int(m.group(1)) for m in RECORD_LINES.finditer(text)),
                         default=0) + 1
            name = "Hand edit %d" % (len(self.hand) + 1)
            with open(edit, "wb") as f:
                f.write(text + record_text(number, True, 77, 4242, name))
            try:
                victim = os.open(data, os.O_RDONLY)
            except FileNotFoundError:
                victim = None
            os.rename(edit, data)
            end = time.monotonic()
            self.moves.append((start, end))
            self.hand[name] = number
            if victim is not None:
                replaced = (victim, os.fstat(victim).st_size)
        self.look_after(replaced)

    def look_after(self, replaced):
        """Notes the records written to the replaced file after its move."""
        if replaced is None:
            return
        victim, size = replaced
        total = os.fstat(victim).st_size
        if total > size:
            tail = os.pread(victim, total - size, size)
            for match in re.finditer(rb"(\d+) [01] \d+ \d+\n(.*)\n", tail):
                name = normal_name(match.group(2))
                self.written_after[name] = int(match.group(1))
        os.close(victim)


class Appender(threading.Thread):
    """Appends a record to data.txt in place, as `>>` does, every 0.5 to
    2 s."""

    def __init__(self, run):
        super().__init__(daemon=True)
        self.run_ = run
        self.random = random.Random(run.seed * 1000 + 997)
        self.appends = []  # (start, end, name) of each append
        # name -> number of each hand append that stood in data.txt, right
        # behind what it read, when its write had ended.
        self.kept = {}
        # name -> number of each hand append that raced another write or a
        # replacement of data.txt (see the module's text), and why.
        self.own_stale = {}
        self.failed = 0  # appends not made: data.txt replaced every try

    def run(self):
        data = os.path.join(self.run_.folder, "data.txt")
        count = 0
        while not self.run_.stop.wait(self.random.uniform(0.5, 2.0)):
            count += 1
            name = "Hand append %d" % count
            # A data.txt replaced while it was read is read again: `>>`
            # would write to the file the name stands for.
            for _ in range(100):
                if self.append(data, name):
                    break
            else:
                self.failed += 1

    def append(self, data, name):
        """Appends the record `name` once; False when data.txt was replaced
        before the write, or is missing."""
        start = time.monotonic()
        try:
            fd = os.open(data, os.O_RDWR | os.O_APPEND)
        except FileNotFoundError:
            return False
        try:
            # Every write puts the largest number last: the file's end is
            # read, so that little time passes before the write.
            size = os.fstat(fd).st_size
            tail = os.pread(fd, min(size, 4096), max(0, size - 4096))
            number = max((int(m.group(1))
                          for m in RECORD_LINES.finditer(tail)),
                         default=0) + 1
            record = b"%d 0 66 2424\n%s\n<br/>\n" % (number, name.encode())
            if not self.named(data, fd):
                return False
            if os.write(fd, record) != len(record):
                raise OSError("a write to data.txt was cut short")
            end = time.monotonic()
            self.appends.append((start, end, name))
            # Between the look above and this one lies little more than
            # the write: a move in between may have come before it or
            # after it.
            if not self.named(data, fd):
                self.own_stale[name] = (number, "data.txt replaced at its "
                                        "write")
            elif os.pread(fd, len(record), size) != record:
                self.own_stale[name] = (number, "another write first")
            else:
                self.kept[name] = number
            return True
        finally:
            os.close(fd)

    @staticmethod
    def named(data, fd):
        """Whether the name `data` stands for the open file `fd`."""
        try:
            return os.stat(data).st_ino == os.fstat(fd).st_ino
        except FileNotFoundError:
            return False

class Run:
    def __init__(self, arguments):
        self.program = os.path.abspath(arguments.program)
        # The menu that ends every command's output.
        self.menu = learn_menu(self.program)
        self.records = arguments.records
        self.seed = arguments.seed
        self.folder = tempfile.mkdtemp(prefix="pol-stock-stress-")
        self.stop = threading.Event()
        self.ends = time.monotonic() + arguments.seconds


def consistent(op, state):
    """Whether the report of `op` is true of `state` (None: no record)."""
    outcome = op.outcome
    if outcome == "done":
        if state is None:
            return False
        if op.kind == "subtract volume":
            return state[3] >= op.amount
        if op.kind == "add volume":
            return state[3] + op.amount <= LARGEST
        return True
    if outcome == "no such":
        return state is None
    if outcome == "short":
        return state is not None and state[3] < op.amount
    if outcome == "too large":
        return state is not None and state[3] + op.amount > LARGEST
    return True


def applied(op, state):
    """`state` with the effect of `op` as if it was done."""
    if state is None:
        return None
    if op.kind == "change":
        return (op.name, state[1], op.price, state[3])
    if op.kind == "delete":
        return None
    if op.kind == "add volume":
        return state[:3] + (state[3] + op.amount,)
    if op.kind == "subtract volume":
        return state[:3] + (state[3] - op.amount,)
    return state


class Checker:
    def __init__(self, run, copies, editor, appender):
        self.run_ = run
        self.copies = copies
        self.editor = editor
        self.appender = appender
        self.moves = sorted(editor.moves)
        self.lost = {}
        self.false = {}
        self.stale = {}
        self.edit_stale = {}  # the edits' own staleness
        # Numbers of hand appends whose own staleness may have given them
        # twice; not held against the program.
        self.excused = {number for number, _ in appender.own_stale.values()}
        self.examples = []
        self.unchecked = 0
        self.duplicates = set()  # numbers that stand twice at the end
        self.lists_with_duplicates = 0

    def count(self, table, what, example=None):
        table[what] = table.get(what, 0) + 1
        if example is not None and len(self.examples) < 25:
            self.examples.append(what + ": " + example)

    def touched(self, op):
        return self.touched_between(op.start, op.end)

    def touched_between(self, begin, finish):
        # The moves are few; a plain scan will do.
        return any(begin <= end and finish >= start
                   for start, end in self.moves)

    def check(self, final_records, well_formed):
        if not well_formed:
            self.count(self.false, "final data.txt not well-formed")
        by_number = {}
        by_name = {}
        for record in final_records:
            by_number.setdefault(record[0], []).append(record)
            by_name.setdefault(record[1], []).append(record)
        stale_appends = set(self.appender.own_stale)
        for number, records in by_number.items():
            if len(records) > 1:
                self.duplicates.add(number)
                if any(r[1] in stale_appends for r in records):
                    self.count(self.edit_stale,
                               "numbers a raced append gave twice")
                else:
                    self.count(self.false, "duplicate numbers in data.txt",
                               "%d: %s" % (number, [r[1] for r in records]))
        for record in final_records:
            if not (record[0] <= self.run_.records or record[1].startswith(
                    ("Add c", "Hand edit ", "Hand append "))):
                self.count(self.false, "unknown records in data.txt",
                           str(record))
        for copy in self.copies:
            self.check_copy(copy, by_number)
        self.check_adds(by_name)
        for name, number in self.editor.hand.items():
            found = by_name.get(name, [])
            if len(found) != 1 or found[0][0] != number:
                self.count(self.lost, "hand edits undone",
                           "%s (%d) found %d times" % (name, number,
                                                        len(found)))
        self.check_appends(by_name)

    def check_appends(self, by_name):
        appender = self.appender
        for start, end, name in appender.appends:
            found = by_name.get(name, [])
            if name in appender.own_stale:
                why = appender.own_stale[name][1]
                self.count(self.edit_stale, "hand appends after which " + why)
            elif len(found) == 1 and found[0][0] == appender.kept[name]:
                continue
            elif not found and self.touched_between(start, end):
                self.count(self.edit_stale, "hand appends a move dropped")
            else:
                self.count(self.lost, "hand appends undone",
                           "%s (%d) found %d times" % (
                               name, appender.kept[name], len(found)))

    def check_copy(self, copy, by_number):
        possible = {}  # number -> set of states; untouched: initial only
        straight = {}  # number -> the state with every report kept
        refused = {}  # number -> refused ops whose effect is possible
        for op in copy.operations:
            if op.kind == "list":
                if op.outcome == "listed":
                    self.check_list(copy, op, possible)
                continue
            if op.kind == "add" or op.number is None:
                continue
            n = op.number
            states = possible.get(n, {initial_state(n)})
            if states is None:
                continue
            fits = {s for s in states if consistent(op, s)}
            if not fits:
                self.count(self.false, "reports no state allows",
                           op.describe())
                fits = states
            if op.outcome == "done":
                after = {applied(op, s) for s in fits}
            else:
                after = set(fits)
                if op.outcome.startswith("refused"):
                    refused.setdefault(n, []).append(op)
            if self.touched(op):
                after |= states
            if len(after) > 512:
                possible[n] = None
                self.unchecked += 1
                continue
            possible[n] = after
            base = straight.get(n, initial_state(n))
            straight[n] = applied(op, base) if op.outcome == "done" else base
        for n in copy.own:
            records = by_number.get(n, [])
            final = records[0][1:] if len(records) == 1 else None
            if len(records) > 1:
                continue  # counted among the duplicates
            states = possible.get(n, {initial_state(n)})
            if states is None:
                continue
            if final in states:
                if final != straight.get(n, initial_state(n)):
                    self.count(self.stale, "records a move set back")
                continue
            # Would a refused command's effect explain it?
            explained = False
            for op in refused.get(n, []):
                if op.kind != "delete" and final is not None and (
                        final[0] == op.name or
                        any(applied(op, s) == final for s in states)):
                    explained = True
                if op.kind == "delete" and final is None:
                    explained = True
            if explained:
                self.count(self.false, "refusals whose effect is there",
                           "record %d: %s" % (n, final))
            else:
                self.count(self.lost, "records missing a reported change",
                           "record %d is %s, may be %s" %
                           (n, final, sorted(states, key=str)[:4]))

    def check_list(self, copy, op, possible):
        own, add_names, out_of_order = op.shown
        # A number that stands twice at the end is counted once, there; one
        # that a raced append gave is the append's.
        if out_of_order - self.duplicates - self.excused:
            self.count(self.false, "lists with numbers out of order",
                       "copy %d: %s" % (copy.index,
                                        sorted(out_of_order)[:5]))
        elif out_of_order:
            self.lists_with_duplicates += 1
        wrong = 0
        for n in copy.own:
            states = possible.get(n, {initial_state(n)})
            if states is not None and own.get(n) not in states:
                wrong += 1
                if wrong == 1:
                    example = "record %d shown as %s, may be %s" % (
                        n, own.get(n), sorted(states, key=str)[:3])
        if wrong:
            self.count(self.false, "lists showing an own record wrongly",
                       example + " (%d such)" % wrong)
        for name in add_names & self.refused_adds():
            self.count(self.false, "lists showing a refused add", name)

    def refused_adds(self):
        """The names of the adds refused, but those that a moved copy may
        have brought back (brought_back)."""
        if not hasattr(self, "refused_add_names"):
            self.refused_add_names = {
                op.name for copy in self.copies for op in copy.operations
                if op.kind == "add" and op.outcome.startswith("refused")
                and not self.brought_back(op)}
        return self.refused_add_names

    def brought_back(self, op):
        """True for an add refused because data.txt was edited in place at
        its write: its record stood in data.txt for a moment before it was
        taken out again, and a copy that the editor read then and moved in
        while the add ran brings it back. That is the copy's staleness."""
        return (op.outcome.endswith("edited during the change")
                and self.touched(op))

    def check_adds(self, by_name):
        for copy in self.copies:
            for op in copy.operations:
                if op.kind != "add":
                    continue
                found = by_name.get(op.name, [])
                if op.outcome == "done":
                    if op.name in self.editor.written_after:
                        self.count(self.false,
                                   "adds written to a replaced data.txt",
                                   op.name)
                    elif len(found) > 1:
                        self.count(self.false, "adds that stand twice",
                                   op.name)
                    elif not found:
                        if self.touched(op):
                            self.count(self.stale, "adds a move dropped")
                        else:
                            self.count(self.lost, "adds missing",
                                       op.describe())
                    elif found[0][2:] != (op.fuel, op.price, 0):
                        self.count(self.false, "adds with other values",
                                   "%s: %s" % (op.name, found[0]))
                elif op.outcome.startswith("refused") and found:
                    # An add that took its record out again after an edit
                    # in place had it in data.txt for a moment: a copy that
                    # the editor read then and moved in brings it back.
                    if self.brought_back(op):
                        self.count(self.stale,
                                   "refused adds a moved copy brought back")
                    else:
                        self.count(self.false, "refused adds in data.txt",
                                   op.name)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program",
                        default=os.path.join(here, "..", "..", "build",
                                             "pol-stock"))
    parser.add_argument("--copies", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--records", type=int, default=50000)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true",
                        help="keep the folder of the run")
    parser.add_argument("--no-lock-actor", action="store_true",
                        help="leave data.txt.lock alone")
    parser.add_argument("--no-editor", action="store_true",
                        help="move no hand-edited copy over data.txt")
    parser.add_argument("--no-appender", action="store_true",
                        help="append nothing to data.txt in place")
    arguments = parser.parse_args()
    if arguments.seed is None:
        arguments.seed = random.SystemRandom().randrange(1 << 30)
    if not os.access(arguments.program, os.X_OK):
        print("cannot run %s" % arguments.program, file=sys.stderr)
        return 2
    if arguments.copies < 1 or arguments.records < arguments.copies:
        print("needs at least one copy and a record for each",
              file=sys.stderr)
        return 2

    run = Run(arguments)
    if not re.search(rb"^\d+ - ", run.menu, re.M):
        print("%s wrote no menu when given 0: %r" % (run.program, run.menu),
              file=sys.stderr)
        return 2
    with open(os.path.join(run.folder, "data.txt"), "wb") as f:
        f.write(store_text(run.records))
    print("pol-stock stress run: %d copies, %g s, %d records, seed %d, in %s"
          % (arguments.copies, arguments.seconds, run.records, run.seed,
             run.folder), flush=True)
    copies = [Copy(k, arguments.copies, run) for k in range(arguments.copies)]
    lock_actor = LockActor(run)
    editor = Editor(run)
    appender = Appender(run)
    actors = ([] if arguments.no_lock_actor else [lock_actor]) + (
        [] if arguments.no_editor else [editor]) + (
            [] if arguments.no_appender else [appender])
    for thread in copies + actors:
        thread.start()
    for copy in copies:
        copy.join()
    run.stop.set()
    for thread in actors:
        thread.join()

    with open(os.path.join(run.folder, "data.txt"), "rb") as f:
        final_records, well_formed = parse_store(f.read())
    checker = Checker(run, copies, editor, appender)
    checker.check(final_records, well_formed)

    operations = [op for copy in copies for op in copy.operations]
    outcomes = {}
    for op in operations:
        key = op.kind + " " + op.outcome
        outcomes[key] = outcomes.get(key, 0) + 1
        if op.outcome in ("odd", "hung or ended"):
            checker.count(checker.false, "odd outputs",
                          op.describe() + " " + repr(op.piece))
    touched = sum(1 for op in operations if checker.touched(op))
    print("operations: %d (%d touched by a move)" % (len(operations), touched))
    for key in sorted(outcomes):
        print("  %-70s %6d" % (key, outcomes[key]))
    print("data.txt.lock: %s" % ", ".join(
        "%s %d" % item for item in sorted(lock_actor.actions.items())))
    print("hand-edited copies moved over data.txt: %d (copies taken again: "
          "%d)" % (len(editor.moves), editor.retries))
    print("hand appends to data.txt in place: %d (not made: %d)" %
          (len(appender.appends), appender.failed))
    print("final data.txt: %d records" % len(final_records))
    for title, table in (("lost", checker.lost), ("false", checker.false),
                         ("stale", checker.stale),
                         ("the edits' own staleness", checker.edit_stale)):
        print("%s: %d" % (title, sum(table.values())))
        for what in sorted(table):
            print("  %-50s %6d" % (what, table[what]))
    if checker.lists_with_duplicates:
        print("lists that showed one of those duplicate numbers: %d" %
              checker.lists_with_duplicates)
    if checker.unchecked:
        print("records with too many possible states to check: %d" %
              checker.unchecked)
    errors = [c.error for c in copies if c.error]
    for error in errors:
        print("copy failed: " + error)
    if checker.examples:
        print("examples:")
        for example in checker.examples:
            print("  " + example[:300])
    bad = sum(checker.lost.values()) + sum(checker.false.values())
    if arguments.keep or bad:
        print("the run's folder is kept: " + run.folder)
    else:
        shutil.rmtree(run.folder, ignore_errors=True)
    return 1 if bad or errors else 0


if __name__ == "__main__":
    sys.exit(main())
