#!/usr/bin/env python3
"""Runs the walkthrough of README.md as a reader would, and checks what it shows.

usage: readme_walkthrough.py SOURCE_DIR VELMORA

The walkthrough is every block of README.md fenced as ```sh walkthrough: one
bash (errexit, nounset, pipefail) runs them in order, from the root of a
checkout laid out in a temporary folder: every top-level entry of SOURCE_DIR
linked, examples/ copied, and the program VELMORA at build/velmora-cli/velmora.

A block fenced as ```console shows commands of the walkthrough block before
it, each after "$ " (a line that ends in "\\" goes on on the next), followed
by what the command prints: its standard output and standard error together
must be exactly those lines, where a line "..." stands for any number of
lines. Blank lines at the end of a command's output are not compared.

The walkthrough runs twice, to show that it can be run again. Before each run
the registry port that the walkthrough names (addr: 127.0.0.1:PORT) must be
free; after each, no process that it started may be left, the port must be
free again, and nothing may have been added to the checkout: neither to the
temporary one nor, through its links, to SOURCE_DIR (no new untracked file).
"""
import ctypes
import difflib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

WALKTHROUGH = "sh walkthrough"
CONSOLE = "console"
# A bound on one run of the walkthrough (about five seconds) and on the exit
# of what it stopped, so that a hang fails the test with its log instead of
# leaving a registry behind; nothing here depends on how fast the run is.
RUN_LIMIT_S = 600
EXIT_LIMIT_S = 120


class Failure(Exception):
    pass


def fenced_blocks(lines):
    """(info string, README line number of the fence, lines) of each fenced block."""
    blocks, info, start, body = [], None, 0, []
    for number, line in enumerate(lines, 1):
        if info is None:
            if line.startswith("```"):
                info, start, body = line[3:].strip(), number, []
        elif line.rstrip() == "```":
            blocks.append((info, start, body))
            info = None
        else:
            body.append(line)
    if info is not None:
        raise Failure(f"README.md:{start}: the block is not closed")
    return blocks


def normalized(text):
    """A command as compared: its lines joined, without "\\" ends or a comment, blanks collapsed."""
    return " ".join(re.sub(r"\s+#\s.*$", "", text).split())


def logical_commands(body):
    """(first index, last index, text) of each command of a walkthrough block:
    lines ending in "\\" go on on the next."""
    commands, first, parts = [], None, []
    for index, line in enumerate(body):
        if first is None:
            first, parts = index, []
        if line.endswith("\\"):
            parts.append(line[:-1])
            continue
        parts.append(line)
        commands.append((first, index, normalized(" ".join(parts))))
        first = None
    return commands


def console_commands(start, body):
    """(README line, command text, expected output lines) of each "$ " command of a console block."""
    shown, index = [], 0
    while index < len(body):
        if not body[index].startswith("$ "):
            raise Failure(f"README.md:{start + 1 + index}: a console block's output must follow a \"$ \" line")
        line_number, parts = start + 1 + index, [body[index][2:]]
        while parts[-1].endswith("\\") and index + 1 < len(body):
            index += 1
            parts[-1] = parts[-1][:-1]
            parts.append(body[index])
        index += 1
        output = []
        while index < len(body) and not body[index].startswith("$ "):
            output.append(body[index])
            index += 1
        while output and not output[-1].strip():
            output.pop()
        shown.append((line_number, normalized(" ".join(parts)), output))
    return shown


@dataclass
class WalkthroughBlock:
    start: int  # the README line of its fence
    body: list
    commands: list  # (first index, last index, text) of each command
    next_shown: int = 0  # the first command that a console block may still show
    captures: dict = field(default_factory=dict)  # first index of a shown command: (last index, N)


def walkthrough_script(lines):
    """The bash script of the walkthrough, in which each command that a
    console block shows writes its output to "$__readme_out/N"; the README
    line of each line of the script; and the checks, (README line, command,
    expected lines, N) for each command shown."""
    checks, blocks = [], []
    for info, start, body in fenced_blocks(lines):
        if info == WALKTHROUGH:
            blocks.append(WalkthroughBlock(start, body, logical_commands(body)))
        elif info == CONSOLE:
            if not blocks:
                raise Failure(f"README.md:{start}: a console block before any walkthrough block")
            block = blocks[-1]
            for line_number, command, expected in console_commands(start, body):
                found = [k for k in range(block.next_shown, len(block.commands)) if block.commands[k][2] == command]
                if not found:
                    raise Failure(f"README.md:{line_number}: `{command}` is not a command of the walkthrough "
                                  f"block at line {block.start} (after those shown before it)")
                first, last, _ = block.commands[found[0]]
                block.captures[first] = (last, len(checks))
                checks.append((line_number, command, expected, len(checks)))
                block.next_shown = found[0] + 1
    if not checks:
        raise Failure("README.md shows the output of no walkthrough command")
    script = ["set -euo pipefail", "trap 'echo \"$? $LINENO\" > \"$__readme_out/failed\"' ERR"]
    where = [0, 0, 0]  # indexed by the script's line number, from 1
    for block in blocks:
        ends = {last: number for last, number in block.captures.values()}
        for index, line in enumerate(block.body):
            script.append(("{ " if index in block.captures else "") + line)
            where.append(block.start + 1 + index)
            if index in ends:
                script.append(f'}} >"$__readme_out/{ends[index]}" 2>&1')
                where.append(block.start + 1 + index)
    return "\n".join(script) + "\n", where, checks


def matches(expected, actual):
    """Whether the lines match, "..." in expected standing for any number of lines."""
    # fits[i][j]: expected[i:] matches actual[j:]
    fits = [[False] * (len(actual) + 1) for _ in range(len(expected) + 1)]
    fits[len(expected)][len(actual)] = True
    for i in range(len(expected) - 1, -1, -1):
        for j in range(len(actual), -1, -1):
            if expected[i] == "...":
                fits[i][j] = fits[i + 1][j] or (j < len(actual) and fits[i][j + 1])
            else:
                fits[i][j] = j < len(actual) and expected[i] == actual[j] and fits[i + 1][j + 1]
    return fits[0][0]


def port_in_use(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def checkout_view(source, velmora, folder):
    """A checkout in `folder`: SOURCE_DIR's top-level entries linked, examples/ copied, the program built."""
    for entry in source.iterdir():
        if entry.name in (".git", "examples") or entry.name.startswith("build"):
            continue
        (folder / entry.name).symlink_to(entry)
    shutil.copytree(source / "examples", folder / "examples")
    (folder / "build" / "velmora-cli").mkdir(parents=True)
    (folder / "build" / "velmora-cli" / "velmora").symlink_to(velmora)


def listing(folder):
    """Every path below the folder, symbolic links listed but not followed."""
    return {str(Path(top, name).relative_to(folder)) for top, dirs, files in os.walk(folder) for name in dirs + files}


def untracked_files(source):
    """The files of SOURCE_DIR that git neither tracks nor ignores; None outside a git checkout."""
    result = subprocess.run(["git", "-C", str(source), "status", "--porcelain", "--untracked-files=all"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return None
    return {line[3:] for line in result.stdout.splitlines() if line.startswith("?? ")}


def reap_children():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def group_alive(pgid):
    reap_children()
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def run_once(round_number, script, where, checks, port, view, work):
    out = work / f"out-{round_number}"
    out.mkdir()
    if port_in_use(port):
        raise Failure(f"127.0.0.1:{port} is in use: the README's walkthrough runs its registry there")
    env = {name: value for name, value in os.environ.items()
           if not name.startswith("VELMORA_") and name not in (
               "CLICOLOR", "CLICOLOR_FORCE", "NO_COLOR", "http_proxy", "https_proxy", "all_proxy", "no_proxy",
               "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "CDPATH")}
    env.update(HOME=str(work / "home"), TMPDIR=str(work / "tmp"), __readme_out=str(out))
    script_path = work / "walkthrough.sh"
    script_path.write_text(script)
    log_path = work / f"walkthrough-{round_number}.log"
    with open(log_path, "wb") as log:
        child = subprocess.Popen(["bash", str(script_path)], cwd=view, env=env, stdin=subprocess.DEVNULL,
                                 stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        status = child.wait(timeout=RUN_LIMIT_S)
    except subprocess.TimeoutExpired:
        status = None
    deadline = time.monotonic() + EXIT_LIMIT_S
    while group_alive(child.pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = group_alive(child.pid)
    if left:
        os.killpg(child.pid, signal.SIGKILL)
    log = log_path.read_text(errors="replace")
    if status != 0:
        failed = (out / "failed").read_text().split() if (out / "failed").is_file() else []
        place = f" at README.md:{where[int(failed[1])]}" if len(failed) == 2 and int(failed[1]) < len(where) else ""
        raise Failure(f"run {round_number}: what the walkthrough printed:\n{log}\n"
                      f"run {round_number}: the walkthrough failed{place} (status {failed[0] if failed else status})")
    if left:
        raise Failure(f"run {round_number}: the walkthrough left processes running (the registry not stopped?)")
    if port_in_use(port):
        raise Failure(f"run {round_number}: 127.0.0.1:{port} still answers after the walkthrough")
    problems = []
    for line_number, command, expected, number in checks:
        actual = (out / str(number)).read_text(errors="replace").splitlines()
        while actual and not actual[-1].strip():
            actual.pop()
        if not matches(expected, actual):
            diff = "\n".join(difflib.unified_diff(expected, actual, "README.md", "printed", lineterm=""))
            problems.append(f"README.md:{line_number}: `{command}` printed other lines than shown:\n{diff}")
    if problems:
        raise Failure(f"run {round_number}:\n" + "\n\n".join(problems))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: readme_walkthrough.py SOURCE_DIR VELMORA")
    source, velmora = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    # Processes that the walkthrough leaves behind become children of this
    # one (PR_SET_CHILD_SUBREAPER), which reaps them while it waits for them.
    ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)
    lines = (source / "README.md").read_text(encoding="utf-8").splitlines()
    try:
        script, where, checks = walkthrough_script(lines)
        ports = set(re.findall(r"addr: 127\.0\.0\.1:(\d+)", script))
        if len(ports) != 1:
            raise Failure("the walkthrough names no single registry port (addr: 127.0.0.1:PORT)")
        port = int(ports.pop())
        untracked_before = untracked_files(source)
        with tempfile.TemporaryDirectory(prefix="velmora-readme-") as tmp:
            work = Path(tmp)
            view = work / "checkout"
            for folder in (view, work / "home", work / "tmp"):
                folder.mkdir()
            checkout_view(source, velmora, view)
            view_before = listing(view)
            for round_number in (1, 2):
                run_once(round_number, script, where, checks, port, view, work)
                added = sorted(listing(view) - view_before)
                if added:
                    raise Failure(f"run {round_number}: the walkthrough wrote into the checkout: {added}")
        if untracked_before is not None:
            added = sorted(untracked_files(source) - untracked_before)
            if added:
                raise Failure(f"the walkthrough wrote into the checkout: {added}")
    except Failure as failure:
        print(f"readme_walkthrough: {failure}", file=sys.stderr)
        return 1
    print(f"readme_walkthrough: the walkthrough ran twice; {len(checks)} shown outputs match")
    return 0


if __name__ == "__main__":
    sys.exit(main())
