#!/usr/bin/env python3
"""The README's sections "In five examples" and "For scripts", and the
manual's EXAMPLES.

README: every command of the sections' code blocks runs as written, with
bash, in a folder laid out from the shared corpus as the sections say, and
writes on standard output exactly the lines shown under it (bell characters,
which the README does not show, left out). A command is a line "$ COMMAND"
and the lines after it while the command so far ends with "|" or "\\" or
leaves a quote open; the lines up to the next "$ " or the block's end are
its output. The commands of one block run in one shell, in order.

Manual: every command of the EXAMPLES section's .nf blocks, its roff escapes
read as man shows them, runs in the same folder and ends with a status that
is no failure of modpeek's (not 4, 5 or 255, nor bash's 126 or 127), writes
something on standard output or on standard error, and says none of
modpeek's messages of a wrong command line (a file that does not open, an
unknown option, a module that is not there).

Usage: readme_scripts.py MODPEEK README CORPUS-FOLDER SCRATCH-FOLDER [MANUAL]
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


SECTIONS = ("## In five examples", "## For scripts")
# The corpus file of the README's --check example, and its name there.
CHECK_EXAMPLE = ("wolf3d/WOLFSRC/OBJ/SIGNON.OBJ", "SIGNON.OBJ")


def blocks_of(readme, heading):
    """The code blocks of the section whose heading starts with `heading`,
    each a list of (command, output lines)."""
    lines = readme.split("\n")
    start = next(k for k, line in enumerate(lines) if line.startswith(heading))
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


def unroff(line):
    """A line of a .nf block as man shows it."""
    for escape, text in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\e", "\\"), ("\\&", "")):
        line = line.replace(escape, text)
    return line


def manual_commands(manual):
    """The commands of the manual's EXAMPLES: each a line of a .nf block and
    the lines after it while bash finds it unfinished; blank and comment
    lines stand alone and are passed over."""
    lines = manual.split("\n")
    start = lines.index(".SH EXAMPLES")
    end = next((k for k in range(start + 1, len(lines)) if lines[k].startswith(".SH ")), len(lines))
    commands, inside, current = [], False, None
    for line in lines[start + 1:end]:
        if line == ".nf":
            inside = True
            continue
        if line == ".fi":
            inside = False
            continue
        if not inside:
            continue
        line = unroff(line)
        if current is not None:
            current += "\n" + line
        elif line.strip() and not line.lstrip().startswith("#"):
            current = line
        if current is not None and not unfinished(current):
            commands.append(current)
            current = None
    return commands


WRONG_COMMAND = ("Unable to open", "Unknown option", "No module of", "is not a library", "--member needs")


def run_manual(manual_path, scratch, env):
    with open(manual_path, encoding="utf-8") as f:
        commands = manual_commands(f.read())
    if not commands:
        print("FAIL the manual's EXAMPLES hold no command")
        return 1, 0
    failures = 0
    for command in commands:
        run = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=scratch, env=env, capture_output=True,
                             check=False, stdin=subprocess.DEVNULL)
        stderr = run.stderr.decode("latin-1")
        wrong = [m for m in WRONG_COMMAND if m in stderr]
        if run.returncode in (4, 5, 126, 127, 255) or wrong or not (run.stdout or run.stderr):
            failures += 1
            print(f"FAIL manual: $ {command}\n  status {run.returncode}\n  stderr: {stderr[-500:]}")
    return failures, len(commands)


def lay_out(corpus, scratch, modpeek):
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
    # The bundled sample, which the build compiles beside modpeek.
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(modpeek)), "HELLO.OBJ"), scratch)
    shutil.copy(os.path.join(corpus, CHECK_EXAMPLE[0]), os.path.join(scratch, CHECK_EXAMPLE[1]))
    # A pager that copies its input, for the manual's "| less" where less is
    # not installed (less copies its input too when its output is no terminal).
    if shutil.which("less") is None:
        tools = os.path.join(scratch, ".tools")
        os.makedirs(tools)
        with open(os.path.join(tools, "less"), "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexec cat\n")
        os.chmod(os.path.join(tools, "less"), 0o755)


def main():
    if len(sys.argv) not in (5, 6):
        print(__doc__)
        return 2
    modpeek, readme_path, corpus, scratch = sys.argv[1:5]
    manual_path = sys.argv[5] if len(sys.argv) == 6 else None
    for tool in ("jq", "bash"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed (apt-get install {tool}): skipped")
            return 77
    if not os.path.isdir(os.path.join(corpus, "libraries")):
        print(f"corpus folder {corpus} is absent: skipped")
        return 77
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    blocks = []
    for heading in SECTIONS:
        found = blocks_of(readme, heading)
        if not found:
            print(f"FAIL the section {heading[3:]} has no command")
            return 1
        blocks += found
    lay_out(corpus, scratch, modpeek)
    env = dict(os.environ, PATH=os.pathsep.join([os.path.join(scratch, ".tools"),
                                                  os.path.dirname(os.path.abspath(modpeek)), os.environ["PATH"]]),
               LC_ALL="C")
    failures = 0
    commands = 0
    for block in blocks:
        script = "".join(f"echo '{MARK}{k}'\n{command}\n" for k, (command, _) in enumerate(block))
        run = subprocess.run(["bash", "-c", script], cwd=scratch, env=env, capture_output=True, text=True,
                             encoding="utf-8", errors="replace", check=False)
        outputs = run.stdout.replace("\a", "").split("\n")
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
    print(f"{commands - failures} of {commands} commands of the README write what it shows")
    if manual_path is not None:
        manual_failures, manual_count = run_manual(manual_path, scratch, env)
        print(f"{manual_count - manual_failures} of {manual_count} commands of the manual's EXAMPLES run")
        failures += manual_failures
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
