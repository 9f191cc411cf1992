#!/usr/bin/env python3
"""--segments, --symbols and --undefined under --json, over every corpus file
and library in one run each:

- every line parses with Python's json module and validates against
  doc/modpeek-json.schema.json (python3-jsonschema); no record or module
  object comes among the views' objects;
- the objects say what the text views' lines say, line for line;
- the names of --undefined over the objects alone and over the libraries
  alone, and the modules that need each, are those that an independent
  reckoning here gives from plain --json's record objects
  (PUBDEF, LPUBDEF, EXTDEF, LEXTDEF, CEXTDEF, COMDEF, LCOMDEF, COMDAT, ALIAS,
  COMENT import definitions and weak externals), by the rules the README
  gives for --undefined.

Usage: json_views.py MODPEEK SCHEMA CORPUS-FOLDER
Exits 77 (skipped) without python3-jsonschema or the corpus.
"""
import collections
import json
import os
import subprocess
import sys

from text_names import escaped

try:
    import jsonschema
    import schema_dispatch
except ImportError:
    print("python3-jsonschema is not installed (apt-get install python3-jsonschema): skipped")
    sys.exit(77)

failures = []


def fail(message):
    failures.append(message)
    print("FAIL", message)


def corpus_files(folder):
    found = []
    for root, _, names in os.walk(folder):
        for n in names:
            if n.lower().endswith((".obj", ".lib")):
                found.append(os.path.join(root, n))
    return sorted(found)


def run(modpeek, options, files):
    out = subprocess.run([modpeek, *options, *files], capture_output=True, check=False)
    if out.returncode not in (0, 1, 3, 255):
        fail(f"{' '.join(options)} over the corpus ended with status {out.returncode}")
    return out.stdout


def objects_of(stdout):
    return [json.loads(line.decode("ascii")) for line in stdout.splitlines()]


def plain(name):
    """A name the text views write as it is: printable, no space, not empty."""
    return name != "" and all(0x21 <= ord(c) <= 0x7E for c in name)


def word(name):
    return escaped(name) if name else "-"


def several_modules(objects):
    """The files whose text lines name the module: libraries, and object
    files of more than one module."""
    several = set()
    for o in objects:
        if o["kind"] == "file" and o["format"] == "library":
            several.add(o["file"])
        if o.get("module", 1) > 1:
            several.add(o["file"])
    return several


def place(o, several):
    if o["file"] not in several:
        return o["file"]
    return f"{o['file']}({escaped(o['module_name']) or '#' + str(o['module'])})"


def symbol_where(o):
    """WHERE of --symbols' line, its offset as a number (the text's digits
    depend on the record's width)."""
    k = o["symbol_kind"]
    if k in ("external", "local-external"):
        return "-"
    if k in ("communal", "local-communal"):
        return {"far": "far:", "near": "near:"}.get(o["data_kind"], "-") + str(o.get("size", ""))
    if k == "alias":
        return "=" + ("-" if o["substitute"] is None else word(o["substitute"]))
    if k == "import":
        return word(o["dll"]) + ":" + ("@" + str(o["ordinal"]) if "ordinal" in o else word(o["import_name"]))
    if k == "weak-external":
        return "=" + word(o["default"])
    if o.get("allocation", "explicit") != "explicit":
        # The line writes the JSON word's underscore as a dash (far_code, far-code).
        base = o["allocation"].replace("_", "-")
    elif o["segment_index"] != 0:
        base = word(o["segment"] or "")
    elif o["group_index"] != 0:
        base = word(o["group"] or "")
    else:
        base = "frame:%04X" % o["frame"]
    return (base, o["offset"])


def text_where(where, kind):
    if kind not in ("public", "local-public", "comdat", "local-comdat"):
        return where
    base, _, offset = where.rpartition(":")
    return (base, int(offset, 16))


def compare_lines(view, objects, text, several, render):
    lines = text.decode("latin-1").splitlines()
    if len(objects) != len(lines):
        fail(f"{view}: {len(objects)} objects, {len(lines)} lines")
        return
    compared = 0
    for o, line in zip(objects, lines):
        expected = render(o)
        if expected is None:
            continue
        compared += 1
        if expected != render_text(view, line):
            fail(f"{view}: the object {json.dumps(o)[:300]} says other than its line {line[:200]}")
            return
    if compared == 0:
        fail(f"{view}: no object compared with its line")


def render_text(view, line):
    if view == "--symbols":
        place_, kind, name, where = line.split(" ", 3)
        return (place_, kind, name, text_where(where, kind))
    return line


# The alignment and combination words, by code, of a segment object (the
# SEGDEF record object's) and of the --segments line.
JSON_ALIGNMENT = ["absolute", "byte", "word", "paragraph", "page", "dword", "load_time_locatable", "undefined"]
JSON_COMBINATION = ["none", "common_last", "public", "undefined", "low", "high", "common", "common_high"]
TEXT_ALIGNMENT = ["absolute", "byte", "word", "para", "page", "dword", "ltl", "undefined"]
TEXT_COMBINATION = ["none", "memory", "public", "undefined", "low", "high", "common", "common-high"]


def segment_words(o):
    """The line's ALIGN and COMBINATION for a segment object, from its codes,
    once its words are checked against the codes (where they disagree, words
    that match no line)."""
    if (JSON_ALIGNMENT[o["alignment_code"]] != o["alignment"]
            or JSON_COMBINATION[o["combination_code"]] != o["combination"]):
        return ("(alignment %s, code %d)" % (o["alignment"], o["alignment_code"]),
                "(combination %s, code %d)" % (o["combination"], o["combination_code"]))
    return (TEXT_ALIGNMENT[o["alignment_code"]], TEXT_COMBINATION[o["combination_code"]])


def main():
    if len(sys.argv) != 4 or not os.path.isdir(sys.argv[3]):
        print("no corpus: skipped")
        return 77
    modpeek, schema_path, corpus = sys.argv[1:]
    with open(schema_path, encoding="ascii") as f:
        schema = json.load(f)
    validator = schema_dispatch.DispatchingValidator(schema)
    files = corpus_files(corpus)

    # The objects of the views: valid, and only the views', the files' and
    # the warnings'.
    views = {}
    for view in ("--symbols", "--segments", "--undefined"):
        objects = objects_of(run(modpeek, ["--json", view], files))
        views[view] = objects
        kinds = collections.Counter(o["kind"] for o in objects)
        own = {"--symbols": "symbol", "--segments": "segment", "--undefined": "undefined"}[view]
        if not kinds[own] or set(kinds) - {own, "file", "warning"}:
            fail(f"--json {view}: objects of kinds {dict(kinds)}")
        if kinds["file"] != len(files):
            fail(f"--json {view}: {kinds['file']} file objects for {len(files)} files")
        for o in objects:
            error = jsonschema.exceptions.best_match(validator.iter_errors(o))
            if error is not None:
                fail(f"--json {view}: {json.dumps(o)[:300]}: {error.message}")
                break
    # --demangle adds a "demangled" key to the symbols' objects and
    # changes nothing else; the objects stay in the schema.
    demangled = objects_of(run(modpeek, ["--json", "--symbols", "--demangle"], files))
    for o in demangled:
        if o["kind"] == "symbol" and "demangled" not in o:
            fail(f"--json --symbols --demangle: no demangled key in {json.dumps(o)[:300]}")
            break
        error = jsonschema.exceptions.best_match(validator.iter_errors(o))
        if error is not None:
            fail(f"--json --symbols --demangle: {json.dumps(o)[:300]}: {error.message}")
            break
    if [{k: v for k, v in o.items() if k != "demangled"} for o in demangled] != views["--symbols"]:
        fail("--json --symbols --demangle: other objects than without it")
    if not any(o.get("demangled") for o in demangled):
        fail("--json --symbols --demangle: no name of the corpus demangled")
    both = objects_of(run(modpeek, ["--json", "--symbols", "--segments"], files))
    if [o for o in both if o["kind"] != "segment"] != views["--symbols"] or \
            [o for o in both if o["kind"] != "symbol"] != views["--segments"]:
        fail("--json --symbols --segments: not the objects of each view alone")

    # The objects against the text lines.
    several = several_modules(views["--symbols"] + views["--segments"])
    symbols = [o for o in views["--symbols"] if o["kind"] == "symbol"]
    compare_lines("--symbols", symbols, run(modpeek, ["--symbols"], files), several,
                  lambda o: (place(o, several), o["symbol_kind"], escaped(o["name"]), symbol_where(o))
                  if plain(o["name"]) else None)
    segments = [o for o in views["--segments"] if o["kind"] == "segment"]
    compare_lines("--segments", segments, run(modpeek, ["--segments"], files), several,
                  lambda o: " ".join([place(o, several), str(o["index"])] +
                                     [word(o[k] or "") for k in ("name", "class", "overlay", "group")] +
                                     [segment_words(o)[0], segment_words(o)[1], str(o["length"]),
                                      "USE32" if o["use32"] else "USE16", str(o["data_bytes"]),
                                      str(o["fixups"])])
                  if all(plain(o[k]) for k in ("name", "class") if o[k]) else None)
    undefined = [o for o in views["--undefined"] if o["kind"] == "undefined"]
    compare_lines("--undefined", undefined, run(modpeek, ["--undefined"], files), several,
                  lambda o: " ".join([escaped(o["name"])] + [place(m, several) for m in o["needed_by"]])
                  if plain(o["name"]) else None)

    # --undefined against the reckoning from the records, over the objects
    # alone and over the libraries alone: there no linker's search of the
    # libraries takes some modules and leaves others.
    libraries = [f for f in files if f.lower().endswith(".lib")]
    objects = [f for f in files if f not in libraries]
    for subset, what in ((objects, "objects"), (libraries, "libraries")):
        reckoned = reckon(objects_of(run(modpeek, ["--json"], subset)))
        given = {o["name"]: [(m["file"], m["module"]) for m in o["needed_by"]]
                 for o in objects_of(run(modpeek, ["--json", "--undefined"], subset)) if o["kind"] == "undefined"}
        if list(given) != sorted(given, key=lambda n: n.encode("latin-1")):
            fail(f"--undefined over the {what}: the names are not in byte order")
        if given != reckoned:
            only_given = sorted(set(given) - set(reckoned))[:5]
            only_reckoned = sorted(set(reckoned) - set(given))[:5]
            other = [n for n in given if n in reckoned and given[n] != reckoned[n]][:5]
            fail(f"--undefined over the {what} differs from the reckoning from --json's records: only in "
                 f"--undefined {only_given}, only reckoned {only_reckoned}, other modules {other}")
    # --why over the objects and the libraries together: valid objects, and
    # the taken objects say what the text's lines before the names say.
    linked = objects_of(run(modpeek, ["--json", "--undefined", "--why"], files))
    taken = [o for o in linked if o["kind"] == "taken"]
    if not taken:
        fail("--json --undefined --why over the corpus: no taken objects")
    for o in linked:
        error = jsonschema.exceptions.best_match(validator.iter_errors(o))
        if error is not None:
            fail(f"--json --undefined --why: {json.dumps(o)[:300]}: {error.message}")
            break
    why_lines = run(modpeek, ["--undefined", "--why"], files).decode("latin-1").splitlines()[:len(taken)]
    rendered = [" ".join([place(o, several), o["for"], place(o["needed_by"], several)]) for o in taken]
    if why_lines != rendered:
        fail(f"--undefined --why: the lines differ from the taken objects: {why_lines[:2]} {rendered[:2]}")
    print(f"{len(symbols)} symbols, {len(segments)} segments, {len(undefined)} undefined names "
          f"over {len(files)} files: {len(failures)} failures")
    return 1 if failures else 0


def weak_pairs(text):
    """The (weak, default) external indexes of a COMENT A8's text."""
    data = text.encode("latin-1")
    values = []
    at = 0
    while at < len(data):
        first = data[at]
        at += 1
        if first & 0x80:
            if at >= len(data):
                break
            values.append(((first & 0x7F) << 8) | data[at])
            at += 1
        else:
            values.append(first)
    return list(zip(values[0::2], values[1::2]))


def reckon(objects):
    """The names no module defines, each with the modules that need it in
    file order, from the record objects alone."""
    defined = set()
    needed = {}
    module = None
    own = set()
    externals, local_externals, weak = [], [], set()
    by_number = {}

    def finish():
        if module is None:
            return
        for name in externals + [n for n in local_externals if n not in own]:
            if name in weak:
                continue
            modules = needed.setdefault(name, [])
            if not modules or modules[-1] != module:
                modules.append(module)

    def define(name, local):
        if name:
            own.add(name)
            if not local:
                defined.add(name)

    for o in objects:
        if o["kind"] != "record":
            continue
        here = (o["file"], o["module"])
        if here != module:
            finish()
            module = here
            own, externals, local_externals, weak, by_number = set(), [], [], set(), {}
        local = (o["type"] & 0xFE) in (0xB4, 0xB6, 0xB8)
        for p in o.get("publics", []):
            define(p["name"], o["local"])
        for c in o.get("communals", []):
            by_number[c["number"]] = c["name"]
            define(c["name"], local)
        for e in o.get("externals", []):
            by_number[e["number"]] = e["name"]
            (local_externals if local else externals).append(e["name"])
        if (o["type"] & 0xFE) == 0xC2:
            if not o["continued"] and o["name"] is not None:
                define(o["name"], o["local"])
        for a in o.get("aliases", []):
            define(a["alias"], False)
        if o["record"] == "COMENT":
            if o["form"] == "import":
                define(o["import"]["internal_name"], False)
            elif o["class"] == 0xA8:
                weak.update(by_number.get(w, "") for w, _ in weak_pairs(o["text"]))
    finish()
    return {n: modules for n, modules in sorted(needed.items(), key=lambda e: e[0].encode("latin-1"))
            if n not in defined}


if __name__ == "__main__":
    sys.exit(main())
