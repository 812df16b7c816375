"""Runs a command on a terminal of its own and types answers at its prompts.

    on_terminal.py TRANSCRIPT ANSWER... -- COMMAND ARG...

Every time the command's output ends in ": ", the next answer is typed with a
line end. Everything the terminal showed goes to TRANSCRIPT; the exit code is
the command's, or 124 when it showed nothing for a minute and was killed.
"""
import os
import pty
import select
import signal
import sys

QUIET_LIMIT = 60  # seconds without output after which the command is stuck


def main():
    split = sys.argv.index("--")
    transcript_path, answers, command = sys.argv[1], sys.argv[2:split], sys.argv[split + 1:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    shown = b""
    while True:
        if not select.select([fd], [], [], QUIET_LIMIT)[0]:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            with open(transcript_path, "wb") as f:
                f.write(shown)
            sys.exit(124)
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
        if answers and shown.endswith(b": "):
            os.write(fd, answers.pop(0).encode() + b"\n")
    _, status = os.waitpid(pid, 0)
    with open(transcript_path, "wb") as f:
        f.write(shown)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
