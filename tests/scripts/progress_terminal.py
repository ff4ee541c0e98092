#!/usr/bin/env python3
"""The status line on a terminal: run under a pseudo-terminal, it appears,
is erased before every other line, and the screen it leaves is exactly the
output of the same run without a terminal, but for the lines for people
(each export's time, the closing line with the run's time); --no-progress
and a standard error that is a file show none of it.

  progress_terminal.py VETRIX_BINARY SOURCE_DIR
"""
import os
import pty
import re
import subprocess
import sys
import tempfile

ERASE = b"\r\x1b[K"


def run_on_terminal(argv):
    """Runs argv with stdout and stderr on one pseudo-terminal; returns all it wrote."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    data = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    _, status = os.waitpid(pid, 0)
    return data, os.waitstatus_to_exitcode(status)


def screen(data):
    """What a terminal shows after `data`: carriage return, erase to end of line, new line."""
    lines, line, col = [], [], 0
    i = 0
    while i < len(data):
        if data.startswith(b"\x1b[K", i):
            del line[col:]
            i += 3
            continue
        c = data[i:i + 1]
        i += 1
        if c == b"\r":
            col = 0
        elif c == b"\n":
            lines.append(b"".join(line))
            line, col = [], 0
        else:
            if col < len(line):
                line[col] = c
            else:
                line.append(c)
            col += 1
    if line:
        lines.append(b"".join(line))
    return b"\n".join(lines) + (b"\n" if data.endswith(b"\n") else b"")


def main():
    binary, src = sys.argv[1], sys.argv[2]
    doc = os.path.join(src, "examples", "valdora-level2.xml")
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        def args(name, *extra):
            return [binary, "-x", doc, "-d", os.path.join(tmp, name + ".sqlite"), "-t", os.path.join(tmp, name), *extra]

        shown, status = run_on_terminal(args("tty"))
        plain = subprocess.run(args("plain"), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if status != 0 or plain.returncode != 0:
            failures.append(f"exit status {status} / {plain.returncode}")
        if b"lettura documento: " not in shown:
            failures.append("no status line during the load")
        # A drawing is never ended by a line of its own: what comes after it
        # is preceded by an erase.
        status_starts = (b"lettura documento", b"ricostruzione geometrie:", b"giorni di servizio:", b"OrxTxt:")
        for piece in shown.split(ERASE)[1:]:
            if piece.startswith(status_starts) and b"\n" in piece:
                failures.append("a line was printed over the status line: %r" % piece[:120])
        # The pty turns LF into CR LF: compare what the screen shows, less
        # the lines for people, which a terminal alone gets.
        final = screen(shown.replace(b"\r\n", b"\n"))
        for_people = [l for l in final.split(b"\n") if re.match(rb"(\tOrxTxt scritto in \S+ s|Fatto in .*: DB '.*', OrxTxt '.*')$", l)]
        if len(for_people) != 2:
            failures.append("the lines for people are not on the terminal: %r" % for_people)
        final = b"\n".join(l for l in final.split(b"\n") if l not in for_people)
        if final != plain.stdout:
            failures.append("the screen differs from the output without a terminal:\n%r\n%r" % (final[-400:], plain.stdout[-400:]))

        quiet, _ = run_on_terminal(args("quiet", "--NO-PROGRESS"))
        if b"\x1b[" in quiet:
            failures.append("--no-progress still draws the status line")

        err_path = os.path.join(tmp, "err")
        with open(err_path, "wb") as err:
            pid, fd = pty.fork()
            if pid == 0:
                os.dup2(err.fileno(), 2)
                os.execv(binary, args("file"))
            while True:
                try:
                    if not os.read(fd, 65536):
                        break
                except OSError:
                    break
            os.waitpid(pid, 0)
        if open(err_path, "rb").read() != b"":
            failures.append("a standard error that is a file received the status line")
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
