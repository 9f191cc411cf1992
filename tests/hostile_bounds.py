#!/usr/bin/env python3
"""Hostile inputs, built here byte by byte, against the program's bounds:

- output: COMDAT and LEDATA records whose header runs past the body give no
  data (a warning says so), and iterated data expanded to its limit; every
  view's output stays within 1024 bytes per input byte and 4 KB;
- nesting: LIDATA and iterated COMDAT blocks nested thousands deep give lines
  that Python's json module and jq both parse, nested at most 64 levels, and
  whose blocks (nested, then flat with their depth) are the chain built
  and validate against the schema (with python3-jsonschema);
- the dictionary: a library of many full blocks whose entries lie far along
  their lookup sequences is listed within a generous time limit (the check's
  probes are bounded for each entry).

Usage: hostile_bounds.py MODPEEK SCHEMA SCRATCH [CORPUS]
"""
import json
import os
import shutil
import subprocess
import sys
import time

MODPEEK, SCHEMA, SCRATCH = sys.argv[1], sys.argv[2], sys.argv[3]
CORPUS = sys.argv[4] if len(sys.argv) > 4 else None
try:
    import schema_dispatch
    with open(SCHEMA, encoding="ascii") as schema_file:
        VALIDATOR = schema_dispatch.DispatchingValidator(json.load(schema_file))
except ImportError:
    VALIDATOR = None  # without python3-jsonschema the objects are parsed, not validated
failures = []
os.makedirs(SCRATCH, exist_ok=True)


def fail(text):
    failures.append(text)
    print("FAIL " + text)


def bound(size):
    return 1024 * size + 4096


def record(kind, body):
    body = bytes(body)
    data = bytes([kind]) + (len(body) + 1).to_bytes(2, "little") + body
    return data + bytes([(-sum(data)) & 0xFF])


def name(text):
    raw = text.encode("latin-1")
    return bytes([len(raw)]) + raw


def theadr(text):
    return record(0x80, name(text))


def lnames(*names):
    return record(0x96, b"".join(name(n) for n in names))


def segdef(length, name_index, class_index):
    return record(0x98, bytes([0x48]) + length.to_bytes(2, "little") + bytes([name_index, class_index, 1]))


MODEND = record(0x8A, b"\x00")
# Names 1 "", 2 _TEXT, 3 CODE; segment 1 _TEXT of class CODE.
PRELUDE = theadr("hostile") + lnames("", "_TEXT", "CODE") + segdef(0xFFFF, 2, 3)


def chain(depth, data=b"A"):
    """Blocks nested `depth` deep, each repeated once, the innermost one's
    data `data` (16-bit repeat and count words)."""
    return b"\x01\x00\x01\x00" * (depth - 1) + b"\x01\x00\x00\x00" + name(data.decode("latin-1"))


def write(file_name, data):
    path = os.path.join(SCRATCH, file_name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def run(args):
    return subprocess.run([MODPEEK] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)


VIEW_OPTIONS = [[], ["/d"], ["--json"], ["--json", "/d"], ["--json", "--check", "/d"], ["--symbols"],
                ["--segments"], ["--undefined"], ["--disassemble-all"], ["--disassemble-all", "--lines"],
                ["--json", "--disassemble"], ["--json", "--disassemble-all", "--lines"],
                ["--json", "/d", "--disassemble-all", "--lines"], ["--disassemble", "--source"]]


def within_bound(what, path, options=VIEW_OPTIONS):
    size = os.path.getsize(path)
    for opts in options:
        out = run(opts + [path]).stdout
        if len(out) > bound(size):
            fail(f"{what}: {' '.join(opts)} wrote {len(out)} bytes, past the bound {bound(size)}")


def depth_of(value):
    """The nesting of a parsed JSON value, without recursion."""
    deepest, stack = 0, [(value, 1)]
    while stack:
        v, d = stack.pop()
        if isinstance(v, (dict, list)):
            deepest = max(deepest, d)
            stack.extend((c, d + 1) for c in (v.values() if isinstance(v, dict) else v))
    return deepest


def block_depths(blocks):
    """The depth of each block in the record's order: by its nesting, or by
    its depth key where the nesting stops."""
    out, stack = [], [(b, 1) for b in reversed(blocks)]
    while stack:
        b, d = stack.pop()
        out.append((b.get("depth", d), b))
        stack.extend((c, d + 1) for c in reversed(b.get("blocks", [])))
    return out


def parse_all(what, text):
    """Every line with Python's json module and with jq; the objects."""
    objects = []
    for n, line in enumerate(text.decode("ascii").splitlines(), 1):
        try:
            objects.append(json.loads(line))
        except (ValueError, RecursionError) as e:
            fail(f"{what}: line {n} does not parse with Python's json module: {type(e).__name__}")
            return []
    if shutil.which("jq"):
        p = subprocess.run(["jq", "-c", "."], input=text, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        if p.returncode != 0:
            fail(f"{what}: jq does not parse the output: {p.stderr.decode(errors='replace').strip()}")
    return objects


# A COMDAT and an LEDATA whose headers run past their bodies, many times
# over in a 30 KB file: under /d each record's data is its own (none), where
# it once was the file's rest, once for each record.
cut = PRELUDE + (record(0xC2, b"\x00\x10\x00") + record(0xA0, b"\x01") + record(0xA0, b"\x01\x00\x00\x90\x90\x90\x90")) * 1200
path = write("CUT.OBJ", cut + MODEND)
within_bound("headers past their bodies", path)
objects = parse_all("headers past their bodies", run(["--json", "/d", path]).stdout)
records = [o for o in objects if o["kind"] == "record"]
cut_records = [o for o in records if (o["record"], o["length"]) in (("COMDAT", 4), ("LEDATA", 2))]
said = [o for o in objects if o["kind"] == "warning" and "header runs past the body" in o.get("message", "")]
if len(cut_records) != 2400 or any("data" in o or o["data_length"] != 0 for o in cut_records):
    fail("headers past their bodies: not every such record gives data_length 0 and no data")
if len(said) != 2400:
    fail(f"headers past their bodies: {len(said)} warnings that the header runs past the body, not 2400")
sound = [o for o in records if o["record"] == "LEDATA" and o["length"] == 8]
if len(sound) != 1200 or any(o.get("data") != "90909090" for o in sound):
    fail("headers past their bodies: the sound LEDATA records lost their data")

# Blocks nested deep, in an LIDATA and in an iterated COMDAT (flags 02,
# CODE16 allocation, name 2): the lines parse, nest at most 64 levels, and
# the blocks are the chain, depth 1 to the last, the data at its end.
for depth in (30, 31, 32, 500, 4000):
    lidata = record(0xA2, b"\x01\x00\x00" + chain(depth))
    comdat = record(0xC2, b"\x02\x11\x00\x00\x00\x00\x02" + chain(depth, b"B"))
    path = write(f"DEEP{depth}.OBJ", PRELUDE + lidata + comdat + MODEND)
    within_bound(f"blocks {depth} deep", path)
    for opts in (["--json", "/d"], ["--json", "--disassemble-all", "--lines"]):
        what = f"blocks {depth} deep, {' '.join(opts)}"
        objects = parse_all(what, run(opts + [path]).stdout)
        deepest = max((depth_of(o) for o in objects), default=0)
        if deepest > 64:
            fail(f"{what}: an object nested {deepest} levels")
        data_records = [o for o in objects if o["kind"] == "record" and o["record"] in ("LIDATA", "COMDAT")]
        for o in data_records if VALIDATOR else []:
            error = next(iter(VALIDATOR.iter_errors(o)), None)
            if error is not None:
                fail(f"{what}: the {o['record']} is not in the schema: {error.message}")
        if len(data_records) != 2:
            fail(f"{what}: {len(data_records)} data records, not 2")
        for o, data in zip(data_records, ("41", "42")):
            depths = block_depths(o["blocks"])
            if [d for d, _ in depths] != list(range(1, depth + 1)) or depths[-1][1].get("data") != data:
                fail(f"{what}: the {o['record']}'s blocks are not the chain 1 to {depth} ending in {data}")
            if o["expanded_length"] != 1:
                fail(f"{what}: expanded_length {o['expanded_length']}, not 1")

# Iterated data that expands as far as it may: 64 KB of NOPs from a few
# bytes, and records of it, under every view (the disassembly's objects of
# --json stop sooner than its lines and say so).
nops = record(0xA2, b"\x01\x00\x00" + b"\xff\xff\x00\x00" + name("\x90"))
path = write("EXPAND.OBJ", PRELUDE + nops * 8 + MODEND)
within_bound("expanded iterated data", path)
objects = parse_all("expanded iterated data", run(["--json", "--disassemble-all", path]).stdout)
if not any(o["kind"] == "note" and "expands past 2 bytes per byte" in o.get("text", "") for o in objects):
    fail("expanded iterated data: no note says the expansion of --json stops")
if CORPUS and os.path.isdir(CORPUS):
    routines = os.path.join(CORPUS, "secondreality", "TUNNELI", "ROUTINES.OBJ")
    if os.path.exists(routines):
        within_bound("ROUTINES.OBJ", routines, [o for o in VIEW_OPTIONS if "--json" in o])


# The dictionary: the librarians' hash of a name for `blocks` blocks.
def hash_name(text, blocks):
    raw = text.encode("latin-1")
    n = len(raw)
    block = block_delta = bucket = bucket_delta = 0
    for i in range(n):
        front = (n if i == 0 else raw[i - 1]) | 0x20
        back = raw[n - 1 - i] | 0x20
        block = ((block << 2 | block >> 14) & 0xFFFF) ^ front
        bucket_delta = ((bucket_delta >> 2 | bucket_delta << 14) & 0xFFFF) ^ front
        bucket = ((bucket >> 2 | bucket << 14) & 0xFFFF) ^ back
        block_delta = ((block_delta << 2 | block_delta >> 14) & 0xFFFF) ^ back
    return block % blocks, block_delta % blocks or 1, bucket % 37, bucket_delta % 37 or 1


def forged_library(blocks, per_block):
    """A library of one module (page 1, page size 16) and a dictionary of
    `blocks` blocks, each marked full, holding `per_block` entries, every one
    as far along its name's block sequence as a block with room lies."""
    entries = [[None] * 37 for _ in range(blocks)]
    room = [per_block] * blocks
    left = blocks * per_block
    k = 0
    while left > 0:
        k += 1
        text = "N%06d" % k
        start, step, bucket, bucket_step = hash_name(text, blocks)
        b = (start + step * (blocks - 1)) % blocks
        for _ in range(blocks):
            if room[b] > 0:
                break
            b = (b - step) % blocks
        if room[b] == 0:
            continue
        while entries[b][bucket] is not None:
            bucket = (bucket + bucket_step) % 37
        entries[b][bucket] = text
        room[b] -= 1
        left -= 1
    module = theadr("m") + MODEND
    header = b"\xF0\x0D\x00" + (1024).to_bytes(4, "little") + blocks.to_bytes(2, "little") + b"\x01"
    image = bytearray(header.ljust(16, b"\0") + module)
    image += b"\xF1\x00\x00"
    image = image.ljust(1024, b"\0")
    for b in range(blocks):
        block = bytearray(512)
        at = 38
        for bucket, text in enumerate(entries[b]):
            if text is None:
                continue
            block[bucket] = at // 2
            entry = name(text) + b"\x01\x00"
            block[at:at + len(entry)] = entry
            at += len(entry) + (len(entry) & 1)
        block[37] = 0xFF
        image += block
    return bytes(image)


blocks = int(os.environ.get("HOSTILE_DICTIONARY_BLOCKS", "4096"))
path = write("FORGED.LIB", forged_library(blocks, 37))
started = time.monotonic()
p = run(["--library", path])
seconds = time.monotonic() - started
print(f"the dictionary of {blocks} full blocks: listed in {seconds:.2f} s")
if seconds > 20:
    fail(f"the dictionary of {blocks} full blocks took {seconds:.1f} s to list")
listing = p.stdout.decode("latin-1")
if listing.count("N0") < blocks * 37 or "lies past an empty bucket" in listing:
    fail("the forged dictionary's entries are not listed each, found by their lookup")

if failures:
    sys.exit(1)
print("hostile_bounds: all checks passed")
