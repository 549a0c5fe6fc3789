#!/usr/bin/env python3
"""Console fuzz run: random byte streams typed at the built program.

Each stream is fed to pol-stock on its standard input, in a folder of its
own that holds a small data.txt (or none). The stream mixes menu choices,
answers of every kind (signs, huge numbers, "1,000", "12abc", names with '<'
words, high bytes, NUL, CR, CR LF, blank lines) and ends anywhere. Every run
must end by itself with status 0 within a time bound, leave data.txt
readable with unique numbers, hold exactly the bytes that a model of the
console and of the store predicts, and tell the operator the outcome the
model predicts for each command that ran.

The model below is written from the console's rules, not from the
program's code: a number answer is one whole word (an optional sign, then
digits, ended by white space or the end of the input) and anything else is
refused with the rest of its line; a name is refused when a word of it
begins with '<' or it holds a control character (a byte below 0x20 but the
tab, or 0x7F); a CR right before a line feed belongs to the line break; a
refused last line without its line break ends the program, and so does the
end of the input, changing nothing.

Every stream is made from the seed and its index alone, so a failure is
reproduced by both. On a failure the seed, the index, the reason and the
stream are printed, and the stream and the data.txt it met are saved.

    tests/fuzz/console_fuzz.py --program build/pol-stock --seconds 60
    tests/fuzz/console_fuzz.py --program build/pol-stock --seed 7 --only 1234
    tests/fuzz/console_fuzz.py --program build/pol-stock --replay STEM
    tests/fuzz/console_fuzz.py --program build/pol-stock --streams 300 \
        --runner tests/memcheck/valgrind-memcheck
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

LARGEST = 4294967295
WHITE_SPACE = b" \t\n\v\f\r"
DIGITS = b"0123456789"
TERMINATOR = b"<br/>"

# The program's own texts that tell the outcome of a command.
CHANGED = b"Changes were saved.\n"
DELETED = b"The record was deleted.\n"
VOLUME_ADDED = b"Volume was added.\n"
VOLUME_SUBTRACTED = b"Volume was substracted.\n"
VOLUME_TOO_LARGE = b"The volume would exceed 4294967295; nothing was changed.\n"
VOLUME_SHORT = b"There is not enough of this fuel In the stock.\n"
NOT_ADDED = b"; the new POL was not added.\n"
NO_SUCH_RECORD = b"There is no POL with number "
NO_SUCH_RECORD_END = b".\n"
OUTCOME_TEXTS = (CHANGED, DELETED, VOLUME_ADDED, VOLUME_SUBTRACTED,
                 VOLUME_TOO_LARGE, VOLUME_SHORT, NOT_ADDED)

# How long one run may take before it counts as hanging: this many times
# what a trivial dialogue takes with the same program and runner, measured
# at the start, and never less than the floor. A stream takes about as long
# as a few trivial dialogues, so a loaded machine or a runner such as
# memcheck stretches both alike.
TIME_BOUND_TIMES_TRIVIAL = 100
TIME_BOUND_FLOOR_SECONDS = 60

# About how long the streams handed to a job at once take it, in trivial
# dialogues' time.
CHUNK_SECONDS = 2


def no_such_record(number):
    return NO_SUCH_RECORD + str(number).encode() + NO_SUCH_RECORD_END


def words(text):
    """The words of `text`, parted by the six white-space bytes."""
    for byte in WHITE_SPACE[1:]:
        text = text.replace(bytes([byte]), b" ")
    return [word for word in text.split(b" ") if word]


def name_as_read(name):
    """A name as a reader of data.txt gives it: each word and one blank."""
    return b"".join(word + b" " for word in words(name))


def record_text(number, is_fuel, price, volume, name):
    """A record as the program writes it: the one writer of records here."""
    return b"%d %d %d %d\n%s\n%s\n" % (number, 1 if is_fuel else 0, price,
                                       volume, name, TERMINATOR)


# ---------------------------------------------------------------------------
# The menu, learnt from the program.

# What the model runs for each choice. The menu that the program shows must
# offer these choices and no other: a choice the model does not know fails
# the run at its start.
MODEL_COMMANDS = {0: "exit", 1: "add", 2: "list", 3: "change", 4: "delete",
                  5: "add volume", 6: "subtract volume"}
MENU_ROW = re.compile(rb"^(\d+) - ", re.M)


def learn_menu(program, root):
    """The choices of the menu that `program` writes when it is given 0 at
    once, in the order of its rows."""
    folder = tempfile.mkdtemp(prefix="console-fuzz-", dir=root)
    try:
        run = subprocess.run(program, input=b"0\n", cwd=folder,
                             capture_output=True,
                             timeout=TIME_BOUND_TIMES_TRIVIAL *
                             TIME_BOUND_FLOOR_SECONDS)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return tuple(int(m.group(1)) for m in MENU_ROW.finditer(run.stdout))


def unknown_choice(offered):
    """A choice that the menu does not offer: one past its highest."""
    return max(offered) + 1


# ---------------------------------------------------------------------------
# The model of the store.

class Record:
    def __init__(self, number, is_fuel, price, volume, name):
        self.number = number
        self.is_fuel = is_fuel
        self.price = price
        self.volume = volume
        self.name = name  # as a rewrite of data.txt writes it


class Store:
    """data.txt as the model expects it: its bytes, and its records."""

    def __init__(self, text):
        self.text = text  # None: there is no data.txt
        self.records = parse_data_file(text) if text is not None else []
        for record in self.records:
            record.name = name_as_read(record.name)

    def add(self, is_fuel, name, price):
        """Appends a record; gives the outcome text, or None for success."""
        largest = max((r.number for r in self.records), default=0)
        if largest == LARGEST:
            return NOT_ADDED
        number = largest + 1
        self.text = (self.text or b"") + record_text(number, is_fuel, price, 0,
                                                     name)
        self.records.append(
            Record(number, is_fuel, price, 0, name_as_read(name)))
        return None

    def rewrite(self, number, step):
        """A pass over every record. `step` takes each record with `number`
        and gives the name to write it with, None to drop it, or False to
        abandon the pass, which then changes nothing. Gives True when a
        record matched, False when none did or there is no data.txt (and
        then too nothing changes), and None when the pass was abandoned."""
        if self.text is None:
            return False
        matched = False
        kept = []
        written = []
        for record in self.records:
            name_written = record.name
            if record.number == number:
                matched = True
                changed = step(record)
                if changed is False:
                    return None
                if changed is None:
                    continue  # dropped
                name_written = changed
            kept.append(record)
            written.append(name_written)
        if not matched:
            return False
        self.text = b"".join(
            record_text(r.number, r.is_fuel, r.price, r.volume, name)
            for r, name in zip(kept, written))
        for record, name in zip(kept, written):
            record.name = name_as_read(name)
        self.records = kept
        return matched


# ---------------------------------------------------------------------------
# The model of the console.

class Ended(Exception):
    """The input ended, or a refused last line ended the program."""


class Console:
    def __init__(self, data, offered):
        self.data = data
        self.offered = offered  # the menu's choices
        self.at = 0

    def _peek(self):
        return self.data[self.at] if self.at < len(self.data) else None

    def discard_line(self):
        end = self.data.find(b"\n", self.at)
        if end < 0:
            self.at = len(self.data)
            raise Ended()
        self.at = end + 1

    def scan_number(self):
        """One number word: ('number', negative, value or None for one too
        large) or ('refused',). Raises Ended at the end of the input."""
        while self._peek() is not None and self._peek() in WHITE_SPACE:
            self.at += 1
        if self._peek() is None:
            raise Ended()
        start = self.at
        while self._peek() is not None and self._peek() not in WHITE_SPACE:
            self.at += 1
        word = self.data[start:self.at]
        sign = word[:1]
        digits = word[1:] if sign in (b"+", b"-") else word
        if not digits or any(c not in DIGITS for c in digits):
            return ("refused",)
        value = int(digits)
        return ("number", sign == b"-", value if value <= LARGEST else None)

    def ask_number(self, fits):
        while True:
            scanned = self.scan_number()
            if scanned[0] == "number" and fits(scanned):
                return scanned
            self.discard_line()

    def ask_unsigned(self):
        return self.ask_number(
            lambda s: not s[1] and s[2] is not None)[2]

    def ask_flag(self):
        return self.ask_number(lambda s: s[2] == 0 or
                               (s[2] == 1 and not s[1]))[2] == 1

    def read_nonempty_line(self):
        """The next line that is not empty, and whether it ended the input."""
        while True:
            if self.at >= len(self.data):
                raise Ended()
            end = self.data.find(b"\n", self.at)
            if end < 0:
                line = self.data[self.at:]
                self.at = len(self.data)
                return line, True
            line = self.data[self.at:end]
            self.at = end + 1
            if line.endswith(b"\r"):
                line = line[:-1]
            if line:
                return line, False

    def ask_name(self):
        while True:
            line, last = self.read_nonempty_line()
            if (not any(word.startswith(b"<") for word in words(line)) and
                    not any(b < 0x20 and b != 0x09 or b == 0x7f
                            for b in line)):
                return line
            if last:
                raise Ended()

    def menu_choice(self):
        """A choice on the menu, or None for anything else."""
        scanned = self.scan_number()
        if scanned[0] == "number" and scanned[2] is not None:
            value = -scanned[2] if scanned[1] else scanned[2]
            if -2**31 <= value < 2**31:
                return value if value in self.offered else None
        self.discard_line()
        return None


def run_model(stream, data_before, offered):
    """The data file and the outcome texts that the stream should give, on
    a menu of the choices `offered`."""
    store = Store(data_before)
    con = Console(stream, offered)
    outcomes = []

    def record_pass(number, step, done):
        matched = store.rewrite(number, step)
        if matched:
            outcomes.append(done)
        elif matched is False:
            outcomes.append(no_such_record(number))

    def change_volume(record, amount, add):
        if add:
            if record.volume + amount > LARGEST:
                outcomes.append(VOLUME_TOO_LARGE)
                return False
            record.volume += amount
        else:
            if record.volume < amount:
                outcomes.append(VOLUME_SHORT)
                return False
            record.volume -= amount
        return record.name

    def change(record, name, price):
        record.price = price
        return name

    try:
        while True:
            choice = con.menu_choice()
            if choice is None:
                continue
            if choice == 0:
                break
            if choice == 1:
                is_fuel = con.ask_flag()
                name = con.ask_name()
                price = con.ask_unsigned()
                outcome = store.add(is_fuel, name, price)
                if outcome:
                    outcomes.append(outcome)
            elif choice == 2:
                pass
            else:
                number = con.ask_unsigned()
                if choice == 3:
                    name = con.ask_name()
                    price = con.ask_unsigned()
                    record_pass(number, lambda r: change(r, name, price),
                                CHANGED)
                elif choice == 4:
                    record_pass(number, lambda r: None, DELETED)
                else:
                    amount = con.ask_unsigned()
                    add = choice == 5
                    record_pass(number,
                                lambda r: change_volume(r, amount, add),
                                VOLUME_ADDED if add else VOLUME_SUBTRACTED)
    except Ended:
        pass
    return store.text, outcomes


# The console's rules, each shown on one stream, as the model must take
# them: the data.txt before, the stream, and data.txt after.
ONE_RECORD = record_text(1, True, 45, 1000, b"Diesel fuel ")
RULES = [
    ("a number with a comma is refused with its line",
     ONE_RECORD, b"5\n1\n1,000 2\n7\n0\n",
     record_text(1, True, 45, 1007, b"Diesel fuel ")),
    ("digits followed by letters are refused",
     ONE_RECORD, b"5\n1\n12abc\n3\n",
     record_text(1, True, 45, 1003, b"Diesel fuel ")),
    ("a decimal point and a trailing sign are refused",
     ONE_RECORD, b"5\n1\n1.5\n7-\n2\n",
     record_text(1, True, 45, 1002, b"Diesel fuel ")),
    ("a number past the largest is refused",
     ONE_RECORD, b"5\n1\n4294967296\n+01\n",
     record_text(1, True, 45, 1001, b"Diesel fuel ")),
    ("minus zero is the lubricant flag",
     ONE_RECORD, b"1\n-0\nGrease\n5\n",
     ONE_RECORD + record_text(2, False, 5, 0, b"Grease")),
    ("a CR before the line feed belongs to the line break",
     ONE_RECORD, b"1\r\n1\r\nPetrol\r\n50\r\n0\r\n",
     ONE_RECORD + record_text(2, True, 50, 0, b"Petrol")),
    ("the rest of the flag's line is the name",
     None, b"1\n1 Kerosene\n60\n", record_text(1, True, 60, 0, b" Kerosene")),
    ("answers typed ahead on the menu's line",
     ONE_RECORD, b"5 1 7\n0\n",
     record_text(1, True, 45, 1007, b"Diesel fuel ")),
    ("a menu choice with letters is discarded with its line",
     ONE_RECORD, b"4abc 4 1\n0\n", ONE_RECORD),
    ("an unknown menu choice leaves the rest of its line",
     ONE_RECORD, b"-1 4 1\n0\n", b""),
    ("a refused last line without its line break ends the program",
     ONE_RECORD, b"5\n1\n12abc", ONE_RECORD),
    ("a name with a word that begins with '<' is refused",
     None, b"1\n0\nOil <b\nOil\n5\n", record_text(1, False, 5, 0, b"Oil")),
    ("a name with a control character is refused, a tab is not",
     None, b"1\n0\nOil\x1b]0;x\x07\nOil\x7f\nGear\toil\n5\n",
     record_text(1, False, 5, 0, b"Gear\toil")),
    ("the end of the input in a dialogue changes nothing",
     ONE_RECORD, b"3\n1\nNew name\n", ONE_RECORD),
    ("a pass writes every name as a reader gives it",
     record_text(1, True, 45, 1000, b"\tDiesel  fuel") +
     record_text(2, False, 9, 9, b"X"),
     b"3\n2\n Y  z\n8\n",
     record_text(1, True, 45, 1000, b"Diesel fuel ") +
     record_text(2, False, 8, 9, b" Y  z")),
]


def model_breaks_a_rule(offered):
    """The first rule the model does not follow, or None."""
    for rule, before, stream, after in RULES:
        if run_model(stream, before, offered)[0] != after:
            return rule
    return None


# ---------------------------------------------------------------------------
# An independent reader of data.txt, for its checks.

class Damaged(Exception):
    pass


def parse_data_file(text):
    """The records of `text`, each name as its words joined by blanks.
    Raises Damaged when it does not read whole."""
    items = words(text)
    records = []
    i = 0

    def number_word(word, signs=b"+"):
        digits = word[1:] if word[:1] and word[:1] in signs else word
        if not digits or any(c not in DIGITS for c in digits):
            raise Damaged("not a number: %r" % word)
        value = int(digits)
        if value > LARGEST:
            raise Damaged("too large: %r" % word)
        return value

    while i < len(items):
        if i + 4 > len(items):
            raise Damaged("a record cut short")
        number, price, volume = (number_word(items[i + k]) for k in (0, 2, 3))
        # The fuel flag takes a '-' as the console does: "-0" is 0.
        flag = number_word(items[i + 1], b"+-")
        if flag > 1 or (flag == 1 and items[i + 1][:1] == b"-"):
            raise Damaged("fuel flag %r" % items[i + 1])
        i += 4
        name = []
        while i < len(items) and not items[i].startswith(b"<"):
            name.append(items[i])
            i += 1
        if i == len(items):
            raise Damaged("a name without its end")
        i += 1
        records.append(Record(number, flag == 1, price, volume,
                              b" ".join(name)))
    return records


def outcome_texts(output):
    """The outcome texts in `output`, in order."""
    found = []
    for text in OUTCOME_TEXTS + (NO_SUCH_RECORD,):
        at = output.find(text)
        while at >= 0:
            if text == NO_SUCH_RECORD:
                end = output.find(NO_SUCH_RECORD_END, at)
                found.append((at, output[at:end + len(NO_SUCH_RECORD_END)]))
            else:
                found.append((at, text))
            at = output.find(text, at + 1)
    return [text for _, text in sorted(found)]


# ---------------------------------------------------------------------------
# The streams.

SEPARATORS = [b"\n"] * 8 + [b"\r\n"] * 3 + [b" ", b"\t", b"\r", b"\v", b"\f",
                                            b"\n\n", b" \n", b"\n \n"]
GOOD_NUMBERS = [b"0", b"1", b"2", b"3", b"5", b"7", b"12", b"+4", b"007",
                b"4294967295", b"4294967294", b"100", b"+0"]
BAD_NUMBERS = [b"-1", b"-0", b"-7", b"4294967296", b"99999999999999999999",
               b"0000000000000000000000001", b"1,000", b"12abc", b"1.5",
               b"7-", b"+", b"-", b"++1", b"+-1", b"1e3", b"0x10", b"\xb9",
               b"\x00", b"1\x00", b"<br/>", b"abc", b"\xff\xfe", b"\xc3\xa9",
               b"-2147483648", b"2147483647", b"2147483648", b"3abc", b"2x"]


def menu_choices(offered):
    """What the streams type at the menu: its commands often, then 0 in
    several forms, choices it does not offer (one past its highest, and
    three past) and words that are no choice."""
    unknown = unknown_choice(offered)
    commands = [b"%d" % c for c in offered if MODEL_COMMANDS[c] != "exit"]
    return (commands * 4 +
            [b"0", b"-0", b"+3", b"05", b"%d" % unknown, b"-1",
             b"%d" % (unknown + 2), b"-6", b"2147483647", b"-2147483648",
             b"99999999999"])
NAMES = [b"Petrol", b"Diesel  fuel", b" Kerosene", b"\tMotor oil", b"Oil <b",
         b"<br/>", b"a<b", b"\xb9\xff grease", b"na\x00me", b"x\ry", b"   ",
         b"12", b"Gear oil 80W", b"\xc3\xa9thanol", b"< ", b"Jet A-1",
         b"\x1a", b"  spaced   out  ", b"\v\f"]


def number_answer(rng):
    if rng.random() < 0.75:
        return rng.choice(GOOD_NUMBERS)
    return rng.choice(BAD_NUMBERS)


def name_answer(rng):
    if rng.random() < 0.1:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 8)))
    return rng.choice(NAMES)


def small_number(rng, numbers):
    if numbers and rng.random() < 0.7:
        return str(rng.choice(numbers)).encode()
    return number_answer(rng)


def make_store(rng):
    """A small data.txt, or None for none."""
    kind = rng.random()
    if kind < 0.08:
        return None
    if kind < 0.12:
        return b""
    count = rng.randrange(0, 6)
    numbers = rng.sample(range(1, 20), count)
    if rng.random() < 0.05:
        numbers.append(LARGEST)
    text = b""
    for number in numbers:
        volume = rng.choice([0, 1, 5, 300, 1000, LARGEST - 3, LARGEST])
        name = rng.choice([b"Diesel fuel ", b"Grease ", b"Diesel  fuel",
                           b"\tMotor oil", b"Jet \xb9 A ", b"x"])
        text += record_text(number, rng.random() < 0.5, rng.randrange(200),
                            volume, name)
    return text


def make_stream(rng, numbers, offered):
    """A session of typed commands, some answers wrong, ending anywhere."""
    parts = []
    choices = menu_choices(offered)
    for _ in range(rng.randrange(0, 9)):
        choice = rng.choice(choices)
        answers = []
        if choice in (b"1",):
            answers = [rng.choice([b"1", b"0"]), name_answer(rng),
                       number_answer(rng)]
        elif choice in (b"3", b"+3"):
            answers = [small_number(rng, numbers), name_answer(rng),
                       number_answer(rng)]
        elif choice in (b"4", b"5", b"6", b"-6"):
            answers = [small_number(rng, numbers), number_answer(rng)]
        # Wrong answers first, now and then.
        answers = [a if rng.random() > 0.15 else
                   rng.choice(BAD_NUMBERS + NAMES) + rng.choice(SEPARATORS) + a
                   for a in answers]
        # Typed ahead on one line, or each on its own.
        joiner = b" " if rng.random() < 0.1 else None
        for word in [choice] + answers:
            parts.append(word)
            parts.append(joiner or rng.choice(SEPARATORS))
        if rng.random() < 0.05:
            parts.append(bytes(rng.randrange(256)
                               for _ in range(rng.randrange(1, 20))))
    ending = rng.random()
    if ending < 0.5:
        parts.append(b"0\n")
    elif ending < 0.6:
        parts.append(b"0")
    stream = b"".join(parts)
    if rng.random() < 0.3 and stream:
        stream = stream[:rng.randrange(len(stream) + 1)]
    return stream


def case(seed, index, offered):
    """The data.txt and the stream of stream `index` under `seed`."""
    rng = random.Random("%s:%d" % (seed, index))
    data = make_store(rng)
    numbers = [r.number for r in parse_data_file(data)] if data else []
    return data, make_stream(rng, numbers, offered), rng.random() < 0.5


# ---------------------------------------------------------------------------
# Running the program.

def check(program, folder, data, stream, through_pipe, bound, offered):
    # `program`: the command that runs the program, as a list of words;
    # `bound`: the seconds after which a run counts as hanging.
    """Runs one stream; gives what went wrong (None for nothing) and how
    many of its commands the model saw change data.txt or tell an
    outcome."""
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    data_path = os.path.join(folder, "data.txt")
    if data is not None:
        with open(data_path, "wb") as f:
            f.write(data)
    expected, outcomes = run_model(stream, data, offered)
    why = run_and_compare(program, folder, stream, through_pipe, expected,
                          outcomes, bound)
    return why, expected != data, len(outcomes)


def run_and_compare(program, folder, stream, through_pipe, expected,
                    outcomes, bound):
    """Runs the program on `stream` in `folder`; gives None when it did
    what the model expects, else what went wrong."""
    data_path = os.path.join(folder, "data.txt")
    started = time.monotonic()
    try:
        if through_pipe:
            run = subprocess.run(program, input=stream, cwd=folder,
                                 capture_output=True,
                                 timeout=bound)
        else:
            with tempfile.TemporaryFile() as given:
                given.write(stream)
                given.seek(0)
                run = subprocess.run(program, stdin=given, cwd=folder,
                                     capture_output=True,
                                     timeout=bound)
    except subprocess.TimeoutExpired:
        return "had not ended after %.1f s, against its bound of %.1f s" % (
            time.monotonic() - started, bound)
    if run.returncode < 0:
        return "killed by signal %d; standard error: %r" % (-run.returncode,
                                                           run.stderr)
    if run.returncode != 0:
        return "ended with status %d; standard error:\n%s" % (
            run.returncode, run.stderr.decode(errors="replace"))
    actual = None
    if os.path.exists(data_path):
        with open(data_path, "rb") as f:
            actual = f.read()
    if actual is not None:
        try:
            numbers = [r.number for r in parse_data_file(actual)]
        except Damaged as damage:
            return "data.txt does not read whole (%s): %r" % (damage, actual)
        if len(set(numbers)) != len(numbers):
            return "data.txt holds a number twice: %r" % actual
    if actual != expected:
        return "data.txt is %r, the model expects %r" % (actual, expected)
    told = outcome_texts(run.stdout)
    if told != outcomes:
        return "the program told %r, the model expects %r" % (told, outcomes)
    return None


def run_batch(program, seed, indexes, root, bound, offered):
    """Runs the streams of `indexes`; gives their failures, how many
    changed data.txt, and how many outcomes they told."""
    folder = tempfile.mkdtemp(prefix="console-fuzz-", dir=root)
    failures = []
    changed = 0
    told = 0
    try:
        for index in indexes:
            data, stream, through_pipe = case(seed, index, offered)
            why, changes, outcomes = check(program, folder, data, stream,
                                           through_pipe, bound, offered)
            changed += changes
            told += outcomes
            if why:
                failures.append((index, why))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return failures, changed, told


def save_failure(folder, seed, index, offered):
    """Saves the stream as STEM.input and the data.txt it met, if any, as
    STEM.data.txt; gives STEM."""
    data, stream, _ = case(seed, index, offered)
    os.makedirs(folder, exist_ok=True)
    stem = os.path.join(folder, "stream-%s-%d" % (seed, index))
    with open(stem + ".input", "wb") as f:
        f.write(stream)
    if data is not None:
        with open(stem + ".data.txt", "wb") as f:
            f.write(data)
    return stem


def replay(program, stem, root, bound, offered):
    """Runs a saved stream again; gives 0 when it passes."""
    with open(stem + ".input", "rb") as f:
        stream = f.read()
    data = None
    if os.path.exists(stem + ".data.txt"):
        with open(stem + ".data.txt", "rb") as f:
            data = f.read()
    folder = tempfile.mkdtemp(prefix="console-fuzz-", dir=root)
    try:
        why, _, _ = check(program, folder, data, stream, False, bound,
                          offered)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("console fuzz: %s: %s" % (stem, why or "passed"))
    return 1 if why else 0


def index_chunks(limit, size):
    """The stream indexes from 0 up to `limit` (None: no end), in chunks."""
    start = 0
    while limit is None or start < limit:
        stop = start + size if limit is None else min(start + size, limit)
        yield list(range(start, stop))
        start = stop


def usable_temporary_root():
    root = tempfile.gettempdir()
    try:
        probe = tempfile.mkdtemp(dir=root)
        os.rmdir(probe)
        return root
    except OSError:
        return "/tmp"


def time_bound(program, root):
    """The seconds after which a run of `program` counts as hanging, and
    the median time of a trivial dialogue that it is scaled from; None when
    a trivial dialogue itself hangs."""
    folder = tempfile.mkdtemp(prefix="console-fuzz-", dir=root)
    try:
        times = []
        for _ in range(5):
            started = time.monotonic()
            subprocess.run(program, input=b"2\n\n0\n", cwd=folder,
                           capture_output=True,
                           timeout=TIME_BOUND_TIMES_TRIVIAL *
                           TIME_BOUND_FLOOR_SECONDS)
            times.append(time.monotonic() - started)
    except subprocess.TimeoutExpired:
        return None
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    trivial = sorted(times)[len(times) // 2]
    return max(TIME_BOUND_FLOOR_SECONDS,
               TIME_BOUND_TIMES_TRIVIAL * trivial), trivial


def program_breaks_a_rule(program, root, bound, offered):
    """The first rule the program does not follow and how, or None."""
    folder = tempfile.mkdtemp(prefix="console-fuzz-", dir=root)
    try:
        for rule, before, stream, _ in RULES:
            why, _, _ = check(program, folder, before, stream, False, bound,
                              offered)
            if why:
                return rule, why
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--runner", default="",
                        help="command, its words parted by blanks, that "
                        "runs the program, such as "
                        "tests/memcheck/valgrind-memcheck")
    parser.add_argument("--seed", default=None,
                        help="makes the streams (default: from the clock)")
    parser.add_argument("--seconds", type=float, default=None,
                        help="run streams for about this long")
    parser.add_argument("--streams", type=int, default=None,
                        help="run this many streams")
    parser.add_argument("--only", type=int, default=None,
                        help="run the one stream of this index")
    parser.add_argument("--failures", default=None,
                        help="folder that failing streams are saved in "
                        "(default: console-fuzz-failures in the temporary "
                        "folder)")
    parser.add_argument("--replay", default=None, metavar="STEM",
                        help="run the saved stream STEM.input again")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    runner = args.runner.split()
    if runner and os.sep in runner[0]:
        runner[0] = os.path.abspath(runner[0])
    program = runner + [os.path.abspath(args.program)]
    root = usable_temporary_root()
    offered = learn_menu(program, root)
    if sorted(offered) != sorted(MODEL_COMMANDS):
        print("console fuzz: the program's menu offers the choices %s, the "
              "model knows %s" % (sorted(offered), sorted(MODEL_COMMANDS)))
        return 1
    broken = model_breaks_a_rule(offered)
    if broken:
        print("console fuzz: the model breaks a console rule: %s" % broken)
        return 1
    calibrated = time_bound(program, root)
    if calibrated is None:
        print("console fuzz: a trivial dialogue (list, key, exit) did not "
              "end in %d s" % (TIME_BOUND_TIMES_TRIVIAL *
                               TIME_BOUND_FLOOR_SECONDS))
        return 1
    bound, trivial = calibrated
    print("console fuzz: a run hangs after %.1f s (a trivial dialogue took "
          "%.3f s)" % (bound, trivial), flush=True)
    if args.replay is not None:
        return replay(program, args.replay, root, bound, offered)
    wrong = program_breaks_a_rule(program, root, bound, offered)
    if wrong:
        print("console fuzz: the program breaks a console rule: %s: %s" %
              wrong)
        return 1
    failures_folder = args.failures or os.path.join(root,
                                                    "console-fuzz-failures")
    seed = args.seed if args.seed is not None else str(time.time_ns())
    print("console fuzz: seed %s" % seed, flush=True)

    if args.only is not None:
        chunks = iter([[args.only]])
    else:
        limit = args.streams
        if limit is None and args.seconds is None:
            limit = 10000
        # Small enough chunks that every job has some of a short run, and
        # that a run for a fixed time ends soon after it.
        size = max(1, min(200, int(CHUNK_SECONDS / max(trivial, 1e-3))))
        if limit is not None:
            size = max(1, min(size, limit // (4 * args.jobs)))
        chunks = index_chunks(limit, size)

    started = time.monotonic()
    tried = 0
    changed = 0
    told = 0
    failures = []
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        pending = set()
        exhausted = False
        while True:
            out_of_time = (args.seconds is not None and
                           time.monotonic() - started >= args.seconds)
            while (not exhausted and not out_of_time and not failures and
                   len(pending) < 2 * args.jobs):
                chunk = next(chunks, None)
                if chunk is None:
                    exhausted = True
                    break
                future = pool.submit(run_batch, program, seed, chunk, root,
                                     bound, offered)
                future.size = len(chunk)
                pending.add(future)
            if not pending:
                break
            done, pending = concurrent.futures.wait(
                pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                tried += future.size
                batch_failures, batch_changed, batch_told = future.result()
                failures.extend(batch_failures)
                changed += batch_changed
                told += batch_told

    elapsed = time.monotonic() - started
    print("console fuzz: %d streams in %.1f s (%d of them changed data.txt; "
          "%d outcomes told), %d failed" %
          (tried, elapsed, changed, told, len(failures)), flush=True)
    for index, why in sorted(failures)[:5]:
        data, stream, _ = case(seed, index, offered)
        stem = save_failure(failures_folder, seed, index, offered)
        print("console fuzz: FAILED seed %s index %d: %s\n"
              "  data.txt before: %s\n  stream: %r\n  saved as %s.*\n"
              "  again: %s --program %s%s --seed %s --only %d" %
              (seed, index, why, "(none)" if data is None else repr(data),
               stream, stem, sys.argv[0], args.program,
               " --runner '%s'" % args.runner if args.runner else "", seed,
               index),
              flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
