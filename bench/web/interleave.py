#!/usr/bin/python3
"""Times whole processes side by side: every round starts each command once, in turn, so that
a change in the machine's load falls on all of them alike. Prints per command the median, the
quartiles and the minimum of the wall-clock time, and the median CPU time (user and system) of the
process, which a loaded machine disturbs less. (Peak memory is measured with /usr/bin/time:
a child started by posix_spawn shares this process's memory until it execs, and the kernel
counts that in its ru_maxrss.)

usage: interleave.py COMMANDS ROUNDS WARMUP [MARKDOWN_OUT]
COMMANDS has one command a line, fields separated by tabs:
    name <TAB> stdin file or - <TAB> command line (shell words; leading NAME=value words are
    added to the environment)
Lines starting with # are skipped. Standard output of the commands goes to /dev/null; a command
that exits other than 0 stops the run.
"""
import os
import shlex
import statistics
import sys
import time


def parse(path):
    commands = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, stdin, cmd = line.split("\t", 2)
            words = shlex.split(cmd)
            env = dict(os.environ)
            while words and "=" in words[0] and not words[0].startswith("/") and not words[0].startswith("."):
                k, v = words.pop(0).split("=", 1)
                env[k] = v
            commands.append((name, None if stdin == "-" else stdin, words, env))
    return commands


def run_once(stdin, argv, env):
    devnull = os.open(os.devnull, os.O_WRONLY)
    infd = os.open(stdin if stdin else os.devnull, os.O_RDONLY)
    actions = [(os.POSIX_SPAWN_DUP2, infd, 0), (os.POSIX_SPAWN_DUP2, devnull, 1)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(devnull)
    os.close(infd)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("command failed: %s" % " ".join(argv))
    return elapsed * 1000.0, (usage.ru_utime + usage.ru_stime) * 1000.0


def main():
    commands_file, rounds, warmup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    out = sys.argv[4] if len(sys.argv) > 4 else None
    commands = parse(commands_file)
    times = {c[0]: [] for c in commands}
    cpu = {c[0]: [] for c in commands}
    for r in range(warmup + rounds):
        for name, stdin, argv, env in commands:
            ms, cpu_ms = run_once(stdin, argv, env)
            if r >= warmup:
                times[name].append(ms)
                cpu[name].append(cpu_ms)
    lines = ["| command | median [ms] | quartiles [ms] | min [ms] | CPU time, median [ms] |",
             "|:---|---:|---:|---:|---:|"]
    for name, _, _, _ in commands:
        t = sorted(times[name])
        q = statistics.quantiles(t, n=4)
        lines.append("| %s | %.2f | %.2f – %.2f | %.2f | %.2f |" % (name, statistics.median(t), q[0], q[2], t[0],
                                                              statistics.median(cpu[name])))
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if out:
        with open(out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
