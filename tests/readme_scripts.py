#!/usr/bin/env python3
"""The README's section "For scripts": every command of its code blocks runs
as written, with bash, in a folder laid out from the shared corpus as the
section says, and writes on standard output exactly the lines shown under
it. A command is a line "$ COMMAND" and the lines after it while the command
so far ends with "|" or "\\" or leaves a quote open; the lines up to the next "$ " or the block's end
are its output. The commands of one block run in one shell, in order.

Usage: readme_scripts.py MODPEEK README CORPUS-FOLDER SCRATCH-FOLDER
Exits 77 (skipped) without jq, bash or the corpus.
"""
import os
import shutil
import subprocess
import sys

BUILD = ["absseg", "align64k", "big32", "comdll", "flat32", "hello16", "mixed"]
MARK = "@@@ readme_scripts command "


def unfinished(command):
    """The command goes on: it ends with a pipe or a backslash, or bash
    finds it incomplete (a quote left open)."""
    if command.rstrip().endswith(("|", "\\")):
        return True
    return subprocess.run(["bash", "-n", "-c", command], capture_output=True, check=False).returncode != 0


def blocks_of(readme):
    """The code blocks of the section, each a list of (command, output lines)."""
    lines = readme.split("\n")
    start = lines.index("## For scripts")
    end = next((k for k in range(start + 1, len(lines)) if lines[k].startswith("## ")), len(lines))
    blocks, block, inside = [], None, False
    for line in lines[start + 1:end]:
        if line.startswith("```"):
            inside = not inside
            if inside:
                block = []
            elif block:
                blocks.append(block)
            continue
        if not inside:
            continue
        if line.startswith("$ "):
            block.append([line[2:], []])
        elif block and not block[-1][1] and unfinished(block[-1][0]):
            block[-1][0] += "\n" + line
        elif block:
            block[-1][1].append(line)
    return blocks


def lay_out(corpus, scratch):
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    for folder in ("build", "lib", "old", "new"):
        os.makedirs(os.path.join(scratch, folder))
    for name in BUILD:
        shutil.copy(os.path.join(corpus, "nasm", name + ".obj"), os.path.join(scratch, "build"))
    libraries = os.path.join(corpus, "libraries")
    for name in os.listdir(libraries):
        shutil.copy(os.path.join(libraries, name), os.path.join(scratch, "lib", name.lower()))
    shutil.copy(os.path.join(corpus, "nasm", "hello16.obj"), os.path.join(scratch, "old", "hello16.obj"))
    shutil.copy(os.path.join(corpus, "nasm", "hello16_g.obj"), os.path.join(scratch, "new", "hello16.obj"))


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    modpeek, readme_path, corpus, scratch = sys.argv[1:]
    for tool in ("jq", "bash"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed (apt-get install {tool}): skipped")
            return 77
    if not os.path.isdir(os.path.join(corpus, "libraries")):
        print(f"corpus folder {corpus} is absent: skipped")
        return 77
    with open(readme_path, encoding="utf-8") as f:
        blocks = blocks_of(f.read())
    if not blocks:
        print("FAIL the section For scripts has no command")
        return 1
    lay_out(corpus, scratch)
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(modpeek)) + os.pathsep + os.environ["PATH"],
               LC_ALL="C")
    failures = 0
    commands = 0
    for block in blocks:
        script = "".join(f"echo '{MARK}{k}'\n{command}\n" for k, (command, _) in enumerate(block))
        run = subprocess.run(["bash", "-c", script], cwd=scratch, env=env, capture_output=True, text=True,
                             check=False)
        outputs = run.stdout.split("\n")
        got = {}
        current = None
        for line in outputs:
            if line.startswith(MARK):
                current = int(line[len(MARK):])
                got[current] = []
            elif current is not None:
                got[current].append(line)
        for k, (command, expected) in enumerate(block):
            commands += 1
            lines = got.get(k, [])
            while lines and lines[-1] == "":
                lines.pop()
            if lines != expected:
                failures += 1
                print(f"FAIL $ {command}\n  shown:  {expected}\n  output: {lines}\n  stderr: {run.stderr[-500:]}")
    print(f"{commands - failures} of {commands} commands of the README's For scripts write what it shows")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
