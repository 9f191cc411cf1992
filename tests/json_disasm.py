#!/usr/bin/env python3
"""--json with --disassemble-all --lines over the corpus and NASM-built
objects: every line parses with Python's json module (not the program's
writer), the first objects of each kind of each file (a hundred; the
validator is slow) validate against doc/modpeek-json.schema.json, and the
disassembly's objects say what its text says: the same instructions (offset
and bytes, data lines joined), labels, gaps and line numbers in the same
order, and the same fix-ups (place, target) under each instruction, up to
the first section whose iterated data the objects expand less far than the
text (the objects' bound, 2 bytes per byte of the file against 16).

Usage: json_disasm.py MODPEEK SCHEMA FILE-OR-FOLDER...
Exits 77 (skipped) without python3-jsonschema, without files, or when
modpeek was built without a disassembler.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys

from text_names import escaped

try:
    import jsonschema  # noqa: F401 (schema_dispatch validates with it)
    import schema_dispatch
except ImportError:
    print("python3-jsonschema is not installed (apt-get install python3-jsonschema): skipped")
    sys.exit(77)

OPTIONS = ["--disassemble-all", "--lines"]
VALIDATED = 100
MODPEEK = None     # set in each worker process by start_worker
VALIDATOR = None
INSTRUCTION = re.compile(r"^([0-9A-F]+): ((?:[0-9A-F]{2} )+)")
FIXUP = re.compile(r"^        ([0-9A-F]+): fix-up (?:self-relative )?(?:lobyte|word offset|base|ptr16:16|hibyte|"
                   r"word loader offset|dword offset|ptr16:32|dword loader offset|!!! UNDEF [01]+) (.*)$")


def files_of(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                for name in sorted(names):
                    if name.lower().endswith((".obj", ".o", ".lib")):
                        yield os.path.join(root, name)
        else:
            yield path


def text_events(text):
    """The text disassembly as events: ("s",) a section, ["i", offset,
    bytes, [fix-up places]] an instruction or data line, ("g", offset) a
    gap, ("f", place) a fix-up outside the data, ("n", line) a line number,
    ("l", name) a label."""
    events = []
    for line in text.split("\n"):
        if line.startswith("Disassembly of "):
            events.append(("s",))
            continue
        m = INSTRUCTION.match(line)
        if m and " gap of " not in line:
            events.append(["i", int(m.group(1), 16), m.group(2).replace(" ", ""), []])
            continue
        if re.match(r"^[0-9A-F]+: gap of ", line):
            events.append(("g", int(line.split(":")[0], 16)))
            continue
        m = FIXUP.match(line)
        if m:
            place = int(m.group(1), 16)
            target = m.group(2).split(", frame ")[0].split(", an undefined")[0]
            if target.endswith(" (outside the segment's data)"):
                events.append(("f", place))
            elif events and events[-1][0] == "i":
                emulator = target.endswith(" (floating-point emulator)")
                if emulator:
                    target = target[: -len(" (floating-point emulator)")]
                events[-1][3].append((place, target, emulator))
            continue
        if line.startswith("; line "):
            events.append(("n", int(line[7:])))
            continue
        if " ; at " in line and not line.startswith(";"):
            events.append(("l", line.split(": ; at ")[0]))
        elif line and not line.startswith(";") and line.endswith(":"):
            events.append(("l", line[:-1]))
    return events


def json_events(objects):
    events = []
    for o in objects:
        k = o["kind"]
        if k == "section":
            events.append(("s",))
        elif k == "instruction":
            events.append(["i", o["offset"], o["bytes"], [(f["offset"], escaped(f["target"]), f.get("emulator", False)) for f in o["fixups"]]])
        elif k == "gap":
            events.append(("g", o["offset"]))
        elif k == "fixup":
            events.append(("f", o["offset"]))
        elif k == "line_number":
            events.append(("n", o["line"]))
        elif k == "label":
            events.append(("l", escaped(o["name"])))
        elif k == "note" and "(the objects' bound)" in o["text"]:
            events.append(("cut",))
    return events


def before_cut(t, j):
    """The events of the sections before the first whose iterated data the
    objects show less of than the text (their expansion stops sooner, at the
    objects' bound): the two agree up to there."""
    cut = next((n for n, e in enumerate(j) if e[0] == "cut"), None)
    if cut is None:
        return t, j
    section = sum(1 for e in j[:cut] if e[0] == "s")
    starts_t = [n for n, e in enumerate(t) if e[0] == "s"]
    starts_j = [n for n, e in enumerate(j) if e[0] == "s"]
    if section == 0 or section > len(starts_t):
        return t, j
    return t[:starts_t[section - 1]], j[:starts_j[section - 1]]


# Under the sanitizers (MODPEEK_JSON_PARSE_ONLY set) each file's --json
# output is parsed, neither validated nor held to the text: the build without
# them does both on the same output.
PARSE_ONLY = bool(os.environ.get("MODPEEK_JSON_PARSE_ONLY"))


def start_worker(modpeek, schema_path):
    """A worker process: the program and the validator it checks with."""
    global MODPEEK, VALIDATOR
    MODPEEK = modpeek
    with open(schema_path, encoding="ascii") as f:
        VALIDATOR = schema_dispatch.DispatchingValidator(json.load(f))


def check(path):
    """One file: its fault, or None, and its instruction objects."""
    modpeek, validator = MODPEEK, VALIDATOR
    instructions = 0
    text = subprocess.run([modpeek] + OPTIONS + ["--", path], capture_output=True).stdout
    out = subprocess.run([modpeek, "--json"] + OPTIONS + ["--", path], capture_output=True).stdout
    objects = []
    seen = {}
    fault = None
    for n, line in enumerate(out.decode("ascii", "replace").split("\n")[:-1], 1):
        try:
            o = json.loads(line)
        except ValueError as e:
            fault = f"line {n} does not parse: {e}"
            break
        seen[o.get("kind")] = seen.get(o.get("kind"), 0) + 1
        if seen[o.get("kind")] <= VALIDATED and not PARSE_ONLY:
            error = next(iter(validator.iter_errors(o)), None)
            if error is not None:
                fault = f"line {n} is not in the schema: {error.message}"
                break
        objects.append(o)
    if fault is None and PARSE_ONLY:
        return path, None, sum(1 for o in objects if o.get("kind") == "instruction")
    if fault is None:
        # The text shows data 8 bytes a line, an object the whole range:
        # each object takes the text's lines from its offset until its bytes
        # are matched, and their fix-ups.
        t, j = before_cut(text_events(text.decode("latin-1")), json_events(objects))
        paired = []
        k = 0
        for e in j:
            if k >= len(t):
                fault = f"an object past the text's end: {e}"
                break
            if e[0] != "i":
                paired.append((tuple(e), tuple(t[k])))
                k += 1
                continue
            got, fixups = "", []
            while k < len(t) and t[k][0] == "i" and len(got) < len(e[2]) and t[k][1] == e[1] + len(got) // 2:
                got += t[k][2]
                fixups += t[k][3]
                k += 1
            paired.append((("i", e[1], e[2], tuple(e[3])), ("i", e[1], got, tuple(fixups))))
        if fault is None and k != len(t):
            fault = f"text past the objects' end: {t[k]}"
        for a, b in paired:
            if fault is None and a != b:
                fault = f"object {a} where the text says {b}"
        instructions = sum(1 for e in j if e[0] == "i")
    return path, fault, instructions


def main():
    if len(sys.argv) < 4:
        print("usage: json_disasm.py MODPEEK SCHEMA FILE-OR-FOLDER...: skipped")
        return 77
    modpeek, schema_path = sys.argv[1], sys.argv[2]
    probe = subprocess.run([modpeek, "--disassemble", "--", os.devnull], capture_output=True)
    if b"without a disassembler" in probe.stderr:
        print("modpeek was built without a disassembler: skipped")
        return 77
    files = list(files_of(sys.argv[3:]))
    if not files:
        print("no files: skipped")
        return 77
    failed = 0
    instructions = 0
    with concurrent.futures.ProcessPoolExecutor(max_workers=4, initializer=start_worker,
                                                initargs=(modpeek, schema_path)) as pool:
        for path, fault, count in pool.map(check, files):
            instructions += count
            if fault is not None:
                print(f"FAIL {path}: {fault}")
                failed += 1
    print(f"{len(files)} files, {instructions} instruction objects, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
