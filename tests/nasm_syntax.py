#!/usr/bin/env python3
"""The disassembly's text is NASM's syntax: every instruction line of
--disassemble over the given files that names no symbol (no fix-up under it),
each distinct one once, is assembled by NASM (bits 16 or 32 by its section), and ndisasm, a decoder
of its own, must read NASM's bytes as it reads the instruction's own bytes:
same instruction, same operands, a branch to the same place. NASM may choose
another encoding (8B C3 or 89 D8 for mov ax, bx; a near jump for a short
one), which ndisasm reads alike. Without nasm or ndisasm the test is skipped
(77), as it is for a build without the decoder.
    nasm_syntax.py MODPEEK WORK-DIR FILE-OR-DIR...
"""
import os
import re
import shutil
import subprocess
import sys

LINE = re.compile(r"^([0-9A-F]+): ((?:[0-9A-F]{2} )+) +(.*)$")
LABEL = re.compile(r"^([^ ;:][^ :]*):(?: ;.*)?$")
BRANCH = re.compile(r"^((?:[a-z0-9]+ )*)(j[a-z]+|call|loop[a-z]*) (0x[0-9A-F]+)$")


def lines_of(modpeek, path):
    out = subprocess.run([modpeek, "--disassemble", "--", path], capture_output=True).stdout.decode("latin-1")
    bits = None
    items = []
    labels = {}
    pending = []
    for line in out.split("\n"):
        if line.startswith("Disassembly of "):
            bits = 32 if ", 32-bit code:" in line else 16 if ", 16-bit code:" in line else None
            labels = {}
            continue
        m = LABEL.match(line)
        if m:
            pending.append(m.group(1))
            continue
        if line.startswith("        ") and ": fix-up " in line:
            if items and items[-1][0] == bits and items[-1][1] + len(items[-1][2]) > int(line.split(":")[0], 16):
                items.pop()  # a symbolic operand: not assembled here
            continue
        m = LINE.match(line)
        if not m or bits is None:
            continue
        text = m.group(3)
        for name in pending:
            labels[name] = int(m.group(1), 16)
        pending = []
        # A branch to a label of the section: to its offset.
        b = re.match(r"^((?:[a-z0-9]+ )*(?:j[a-z]+|call|loop[a-z]*)) (\S+)$", text)
        if b and b.group(2) in labels:
            text = "%s 0x%X" % (b.group(1), labels[b.group(2)])
        elif b and not b.group(2).startswith("0x") and "[" not in b.group(2):
            continue
        if text.startswith(("db ", "dw ", "dd ")) or "#" in text:
            continue
        items.append((bits, int(m.group(1), 16), bytes.fromhex(m.group(2).replace(" ", "")), text))
    return items


def ndisasm(work, bits, blob, name):
    with open(os.path.join(work, name), "wb") as f:
        f.write(blob)
    out = subprocess.run(["ndisasm", "-b", str(bits), os.path.join(work, name)], capture_output=True, text=True).stdout
    rows = []
    for row in out.splitlines():
        parts = row.split(None, 2)
        if len(parts) == 3:
            rows.append((int(parts[0], 16), parts[1], parts[2]))
        elif len(parts) == 2:
            rows.append((int(parts[0], 16), parts[1], ""))
    return rows


def slots(rows, bits):
    """ndisasm's rows by 16-byte slot, the padding's NOPs after the
    instruction left out."""
    by_slot = {}
    for at, _, text in rows:
        by_slot.setdefault(at // 16, []).append(normal(at, text, bits))
    for k, texts in by_slot.items():
        while len(texts) > 1 and texts[-1] == "nop":
            texts.pop()
        by_slot[k] = " / ".join(texts)
    return by_slot


def normal(at, text, bits):
    """ndisasm's text with a branch's target as its distance from `at`,
    without near/short, which say only the encoding."""
    text = re.sub(r"\b(near|short) ", "", text)
    # Another encoding of the same operand: a displacement of 0, an
    # immediate of the code's size where a byte would do.
    text = text.replace("+0x0]", "]")
    text = re.sub(r"\b%s (?=0x)" % ("word" if bits == 16 else "dword"), "", text)
    # xchg's two registers in either order (87 /r has two encodings).
    m = re.match(r"^((?:[a-z0-9]+ )*xchg) ([a-z0-9]+),([a-z0-9]+)$", text)
    if m:
        text = m.group(1) + " " + ",".join(sorted(m.groups()[1:]))
    # A sign-extended byte (83 /0 ib) as the value it stands for.
    size = 32 if re.search(r"\b(e[a-ds]x|e[sb]p|e[sd]i|dword)\b", text) else 16
    text = re.sub(r"\bbyte ([+-])0x([0-9a-f]+)",
                  lambda m: "0x%x" % ((int(m.group(2), 16) * (-1 if m.group(1) == "-" else 1)) % (1 << size)), text)
    # [r*2] is [r+r]; fdiv st0, st0 has two encodings; o16 push is push word.
    text = re.sub(r"\[(e[a-z]{2})\*2\]", r"[\1+\1]", text)
    text = re.sub(r"^(f[a-z]+) to st0$", r"\1 st0", text)
    text = re.sub(r"^o16 push (0x[0-9a-f]+)$", r"push word \1", text)
    m = re.match(r"^(.*\b(?:j[a-z]+|call|loop[a-z]*|jcxz|jecxz)) (0x[0-9a-f]+)(.*)$", text)
    if m:
        text = "%s +%d%s" % (m.group(1), (int(m.group(2), 16) - at) % (1 << bits), m.group(3))
    return text


def main():
    modpeek, work, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not shutil.which("nasm") or not shutil.which("ndisasm"):
        print("nasm or ndisasm is missing: test skipped")
        return 77
    if b"without a disassembler" in subprocess.run([modpeek, "--disassemble", "--", "/dev/null"],
                                                   capture_output=True).stderr:
        print("modpeek was built without a disassembler: test skipped")
        return 77
    os.makedirs(work, exist_ok=True)
    files = []
    for p in paths:
        if os.path.isdir(p):
            for root, _, names in os.walk(p):
                files += [os.path.join(root, n) for n in names if n.lower().endswith((".obj", ".lib", ".o"))]
        else:
            files.append(p)
    if not files:
        print("no object files in %s: test skipped" % " ".join(paths))
        return 77
    failed = compared = 0
    every = [(path, i) for path in sorted(files) for i in lines_of(modpeek, path)]
    for bits in (16, 32):
        # Each distinct instruction once: the same bytes with the same text
        # (a branch's target taken as its distance, as it is assembled below)
        # assemble alike wherever they stand.
        items = []
        seen = set()
        for path, i in every:
            if i[0] != bits:
                continue
            _, offset, raw, text = i
            m = BRANCH.match(text)
            key = (raw, "%s%s $%+d" % (m.group(1), m.group(2), int(m.group(3), 16) - offset) if m else text)
            if key not in seen:
                seen.add(key)
                items.append((path, offset, raw, text))
        # In chunks that stay within 64K of 16-byte slots: each instruction
        # at the start of its slot, padded with NOPs (align 16), a branch to
        # a number written as a distance from its own place ($), so that
        # NASM's choice of lengths moves no target.
        for first in range(0, len(items), 4000):
            chunk = items[first:first + 4000]
            source = ["bits %d" % bits]
            for path, offset, raw, text in chunk:
                m = BRANCH.match(text)
                if m:
                    text = "%s%s $%+d" % (m.group(1), m.group(2), int(m.group(3), 16) - offset)
                source += [text, "align 16"]
            asm = os.path.join(work, "chunk.asm")
            with open(asm, "w") as f:
                f.write("\n".join(source) + "\n")
            r = subprocess.run(["nasm", "-f", "bin", "-w-all", "-o", os.path.join(work, "b.bin"), asm],
                               capture_output=True, text=True)
            errors = []
            for e in r.stderr.splitlines():
                m = re.match(r"^.*?:(\d+): error: (.*)$", e)
                if m:
                    errors.append((int(m.group(1)), m.group(2)))
            if errors:
                for n, message in errors[:20]:
                    path, offset, raw, text = chunk[(n - 2) // 2]
                    print("FAIL %s: %04X %s: NASM: %s" % (path, offset, text, message))
                failed += len(errors)
                continue
            with open(os.path.join(work, "b.bin"), "rb") as f:
                produced = f.read()
            original = b"".join(raw + b"\x90" * (16 - len(raw)) for _, _, raw, _ in chunk)
            a = slots(ndisasm(work, bits, original, "a.bin"), bits)
            b = slots(ndisasm(work, bits, produced, "b.bin"), bits)
            for k, (path, offset, raw, text) in enumerate(chunk):
                # Bytes that ndisasm does not read (82, the alias of 80) are
                # nothing it can vouch for.
                if "db 0x" in a.get(k, "db 0x"):
                    continue
                compared += 1
                if a.get(k) != b.get(k):
                    failed += 1
                    if failed <= 60:
                        print("FAIL %s: %04X %s (%s): ndisasm reads %s, and NASM's %s as %s"
                              % (path, offset, text, raw.hex(), a.get(k), produced[16 * k:16 * k + 16].hex(), b.get(k)))
    print("%d distinct instructions reassembled and compared, %d failed" % (compared, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
