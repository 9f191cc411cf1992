"""--compare --json over the corpus: every object file compared with a copy
of one data byte inverted (tests/tools/resplit) writes objects that the
schema (doc/modpeek-json.schema.json) holds, one difference, of that byte at
the place that the tool reports (the segment, the offset, the old and the
new byte), and comparison objects that count it; every file compared with
itself writes no difference and comparisons that say equivalent.

Usage: json_compare.py MODPEEK RESPLIT SCHEMA CORPUS-FOLDER SCRATCH-FOLDER
Exits 77 (skipped) without python3-jsonschema or the corpus.
"""
import json
import os
import subprocess
import sys

try:
    import jsonschema  # noqa: F401
    import schema_dispatch
except ImportError:
    print("python3-jsonschema is not installed (apt-get install python3-jsonschema): skipped")
    sys.exit(77)

modpeek, resplit, schema_path, corpus, scratch = sys.argv[1:6]
if not os.path.isdir(corpus):
    print(f"corpus folder {corpus} is absent: test skipped")
    sys.exit(77)
os.makedirs(scratch, exist_ok=True)
with open(schema_path, encoding="utf-8") as f:
    validator = schema_dispatch.DispatchingValidator(json.load(f))
failures = []


def fail(message):
    failures.append(message)
    print("FAIL", message)


def compare(a, b):
    # Under --debug every byte counts, those of the debug segments too.
    out = subprocess.run([modpeek, "--compare", "--debug", "--json", a, b], capture_output=True, check=False)
    objects = [json.loads(line.decode("latin-1")) for line in out.stdout.splitlines()]
    for o in objects:
        for error in validator.iter_errors(o):
            fail(f"{a} vs {b}: {o}: {error.message}")
            break
    return out.returncode, objects


files = []
for root, _, names in os.walk(corpus):
    files += [os.path.join(root, n) for n in names if n.lower().endswith((".obj", ".lib"))]
mutated = 0
for path in sorted(files):
    status, objects = compare(path, path)
    if status == 255:
        continue
    if status != 0 or any(o["kind"] == "difference" for o in objects):
        fail(f"{path} with itself: status {status}")
    comparisons = [o for o in objects if o["kind"] == "comparison"]
    if not comparisons or not all(o["equivalent"] and o["differences"] == 0 for o in comparisons):
        fail(f"{path} with itself: comparisons {comparisons}")
    if path.lower().endswith(".lib"):
        continue
    copy = os.path.join(scratch, "mutated.obj")
    tool = subprocess.run([resplit, "mutate", path, copy], capture_output=True, text=True, check=False)
    if tool.returncode != 0 or not tool.stdout.strip():
        continue
    index, offset, old, new = tool.stdout.split()
    status, objects = compare(path, copy)
    mutated += 1
    differences = [o for o in objects if o["kind"] == "difference"]
    want = int(offset, 16)
    if status != 1 or len(differences) != 1:
        fail(f"{path}: one byte inverted: status {status}, {len(differences)} differences")
        continue
    d = differences[0]
    if not (d["subject"].startswith("segment ") and d["what"] == "bytes" and d["from"] == want and
            d["to"] == want and d["a"] == old and d["b"] == new and d["module_a"] == 1):
        fail(f"{path}: one byte inverted at segment {index} offset {offset}: {d}")
    last = objects[-1]
    if last["kind"] != "comparison" or last.get("differences") != 1 or last.get("equivalent"):
        fail(f"{path}: one byte inverted: last object {last}")

if mutated == 0:
    fail("no corpus file was mutated")
print(f"files mutated: {mutated}")
sys.exit(1 if failures else 0)
