#!/usr/bin/env python3
"""--json over real files: every line parses with Python's json module (not
the program's writer), is plain ASCII (so valid UTF-8), and validates against
doc/modpeek-json.schema.json with python3-jsonschema; the record objects are
one per record that the walker meets, counted here from the file's bytes.

Usage: json_corpus.py MODPEEK SCHEMA FILE-OR-FOLDER...
Exits 77 (skipped) when python3-jsonschema is missing or no file is given.
"""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema  # noqa: F401 (schema_dispatch validates with it)
    import schema_dispatch
except ImportError:
    print("python3-jsonschema is not installed (apt-get install python3-jsonschema): skipped")
    sys.exit(77)

# Under the sanitizers (MODPEEK_JSON_PARSE_ONLY set) the objects are parsed
# and counted but not validated: the build without them validates the same
# output, and the validation, not the program, takes the time.
PARSE_ONLY = bool(os.environ.get("MODPEEK_JSON_PARSE_ONLY"))

MODULE_END = (0x8A, 0x8B)
HEADERS = (0x80, 0x82)


def walk(image, start, end, one_module=False):
    """Record offsets as the walker meets them between start and end: a
    record takes its length word and as much of it as the stretch holds."""
    offsets = []
    pos = start
    while pos < end:
        offsets.append(pos)
        left = end - pos - 1
        if left < 2:
            break
        length = image[pos + 1] | (image[pos + 2] << 8)
        kind = image[pos]
        pos += 1 + min(length + 2, left)
        if one_module and kind in MODULE_END:
            break
    return offsets


def object_records(image):
    """Record offsets of an object file's modules, one after another, each to
    its MODEND: after one, only a THEADR or LHEADR begins another; zero bytes,
    or anything else, end the walk."""
    offsets = []
    at = 0
    while at < len(image):
        found = walk(image, at, len(image), one_module=True)
        offsets += found
        last = found[-1]
        if image[last] not in MODULE_END:
            break
        at = last + 3 + (image[last + 1] | (image[last + 2] << 8))
        if at >= len(image) or image[at] not in HEADERS:
            break
    return offsets


def library_records(image):
    """Record offsets of a library's modules: from the page after the header,
    each module from a header record to its MODEND, the next at the next page
    boundary; the end record (F1) or the dictionary ends the walk."""
    page = (image[1] | (image[2] << 8)) + 3
    dictionary = int.from_bytes(image[3:7], "little")
    area_end = dictionary if 0 < dictionary <= len(image) else len(image)
    offsets = []
    at = page
    while at < area_end:
        if image[at] == 0xF1:
            break
        if image[at] not in HEADERS:
            at += page
            continue
        found = walk(image, at, area_end, one_module=True)
        offsets += found
        last = found[-1]
        after = last + 3 + (image[last + 1] | (image[last + 2] << 8)) if last + 2 < len(image) else len(image)
        at = (after + page - 1) // page * page
    return offsets


def record(kind, body):
    """One record's bytes: type, length word, body, checksum."""
    head = bytes([kind]) + (len(body) + 1).to_bytes(2, "little") + body
    return head + bytes([-sum(head) & 0xFF])


def counted(name):
    return bytes([len(name)]) + name


# Names with every kind of byte that a JSON string must escape or spell as
# \u00XX: NUL, control codes, DEL, bytes above 7F, the quote and backslash.
ODD_NAMES = [b"a\x00b\x7f\x80\xff", b'"\\', bytes(range(0, 32)), bytes(range(0x7F, 0x100))]


def round_trip(modpeek, validator):
    """The names of a module made here come back byte for byte."""
    image = record(0x80, counted(ODD_NAMES[0]))
    image += record(0x96, b"".join(counted(n) for n in ODD_NAMES))
    image += record(0x8A, b"\x00")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "odd.obj")
        with open(path, "wb") as f:
            f.write(image)
        out = subprocess.run([modpeek, "--json", path], capture_output=True, check=True).stdout
    problems = []
    objects = [json.loads(line.decode("ascii")) for line in out.splitlines()]
    for o in objects:
        for error in validator.iter_errors(o):
            problems.append(error.message)
    header = [o for o in objects if o.get("record") == "THEADR"]
    names = [o for o in objects if o.get("record") == "LNAMES"]
    if not header or header[0]["name"].encode("latin-1") != ODD_NAMES[0]:
        problems.append(f"THEADR name {header[:1]}")
    if not names or [n["name"].encode("latin-1") for n in names[0]["names"]] != ODD_NAMES:
        problems.append(f"LNAMES names {names[:1]}")
    return problems


def files_of(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, _, names in os.walk(p):
                for n in sorted(names):
                    if n.lower().endswith((".obj", ".lib")):
                        yield os.path.join(root, n)
        elif os.path.exists(p):
            yield p


_validator = None


def validator_of(schema_path):
    global _validator
    if _validator is None:
        with open(schema_path, encoding="ascii") as f:
            schema = json.load(f)
        _validator = schema_dispatch.DispatchingValidator(schema)
    return _validator


def check_file(job):
    """The problems of one file's --json output, under each option set."""
    modpeek, schema_path, path = job
    validator = validator_of(schema_path)
    with open(path, "rb") as f:
        image = f.read()
    results = []
    if image[:1] not in (b"\x80", b"\x82", b"\xf0"):
        return results
    for options in ([], ["--check", "/d"]):
        run = subprocess.run([modpeek, "--json", *options, path], capture_output=True, check=False)
        problems = []
        objects = []
        for number, line in enumerate(run.stdout.split(b"\n")[:-1], 1):
            try:
                obj = json.loads(line.decode("ascii"))
            except (UnicodeDecodeError, ValueError) as e:
                problems.append(f"line {number}: {e}")
                continue
            for error in () if PARSE_ONLY else validator.iter_errors(obj):
                problems.append(f"line {number}: {error.message} at {list(error.absolute_path)}")
                break
            objects.append(obj)
        if not run.stdout.endswith(b"\n"):
            problems.append("the output does not end with a newline")
        records = [o["offset"] for o in objects if o.get("kind") == "record"]
        expected = library_records(image) if image[0] == 0xF0 else object_records(image)
        stopped = any(o.get("kind") == "warning" and o.get("severity") == "error" for o in objects)
        if stopped:
            # A file that an error stopped lists its records up to there.
            if records != expected[: len(records)]:
                problems.append(f"records before the error differ from the walk: {len(records)} objects")
        elif records != expected:
            problems.append(f"{len(records)} record objects, {len(expected)} records walked")
        kinds = [o.get("kind") for o in objects]
        if kinds[:1] != ["file"]:
            problems.append("the first object is not the file's")
        if image[0] == 0xF0 and "library" not in kinds:
            problems.append("no library object")
        results.append((" ".join(options), run.returncode, problems))
    return results


def main():
    if len(sys.argv) < 4:
        print("no files: skipped")
        return 77
    modpeek, schema_path = sys.argv[1], sys.argv[2]
    failures = 0
    checked = 1
    problems = round_trip(modpeek, validator_of(schema_path))
    if problems:
        failures += 1
        print("FAIL names of bytes 00-1F, 7F-FF, quote and backslash do not come back as they were:")
        for p in problems[:5]:
            print("   ", p)
    paths = list(files_of(sys.argv[3:]))
    # Four files at a time: the validation, not the program, takes the time.
    with concurrent.futures.ProcessPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        jobs = [(modpeek, schema_path, p) for p in paths]
        for path, results in zip(paths, pool.map(check_file, jobs)):
            for options, status, problems in results:
                checked += 1
                if problems:
                    failures += 1
                    print(f"FAIL {path} {options} (status {status}):")
                    for p in problems[:5]:
                        print("   ", p)
    print(f"{checked - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
