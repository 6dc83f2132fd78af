#!/usr/bin/env python3
"""Checks mivane's JSON sample stream (--logic json) read from standard input
with Python's own parser: one object per line, its fields, their types and
ranges, the average as the mean of the CPUs. Prints "ok", or what is wrong
(and exits 1).
  ndjson_check.py [--lines N] [--interval SEC] [--cpus 0,2,3] [--own-affinity]
"""
import argparse
import datetime
import json
import os
import re
import sys

STATES = ["user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal"]
SHARES = STATES + ["busy"]
FIELDS = ["time", "interval", "cpus", "average", "affinity", "cpu_limit"]
# Two decimals exactly, as written (the parser would hide "1.5" or "1.500").
PERCENT_TEXT = re.compile(r'"(?:%s)":([^,}]*)' % "|".join(SHARES))
TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")


def fail(message):
    print(message)
    sys.exit(1)


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def check_shares(where, shares, keys):
    if list(shares) != keys:
        fail("%s: keys %s" % (where, list(shares)))
    for name in SHARES:
        if not is_number(shares[name]) or not 0 <= shares[name] <= 100:
            fail("%s: %s = %r is no percentage" % (where, name, shares[name]))
    states = sum(shares[name] for name in STATES)
    if states == 0:
        if shares["busy"] != 0:
            fail("%s: busy %r while no time passed" % (where, shares["busy"]))
    elif abs(states - 100) > 0.05:
        fail("%s: the states sum to %r" % (where, states))
    elif abs(shares["busy"] - (100 - shares["idle"] - shares["iowait"])) > 0.02:
        fail("%s: busy %r is not 100 - idle - iowait" % (where, shares["busy"]))


def check_line(number, line, options, previous_time):
    where = "line %d" % number
    for text in PERCENT_TEXT.findall(line):
        if not re.fullmatch(r"\d{1,3}\.\d\d", text):
            fail("%s: percentage written as %r" % (where, text))
    try:
        sample = json.loads(line)
    except ValueError as error:
        fail("%s: not JSON (%s): %r" % (where, error, line))
    if not isinstance(sample, dict) or list(sample) != FIELDS:
        fail("%s: fields %r" % (where, list(sample) if isinstance(sample, dict) else sample))
    if not isinstance(sample["time"], str) or not TIME.fullmatch(sample["time"]):
        fail("%s: time %r" % (where, sample["time"]))
    time = datetime.datetime.strptime(sample["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
    if previous_time is not None and time < previous_time:
        fail("%s: time %s before the previous line's" % (where, sample["time"]))
    if not is_number(sample["interval"]) or (
        options.interval is not None and sample["interval"] != options.interval
    ):
        fail("%s: interval %r" % (where, sample["interval"]))
    cpus = sample["cpus"]
    if not isinstance(cpus, list):
        fail("%s: cpus %r" % (where, cpus))
    for cpu in cpus:
        check_shares("%s cpu %r" % (where, cpu.get("cpu")), cpu, ["cpu"] + SHARES)
    numbers = [cpu["cpu"] for cpu in cpus]
    if not all(isinstance(n, int) and n >= 0 for n in numbers) or len(set(numbers)) != len(numbers):
        fail("%s: kernel numbers %r" % (where, numbers))
    if options.cpus is not None and numbers != options.cpus:
        fail("%s: kernel numbers %r, expected %r" % (where, numbers, options.cpus))
    check_shares(where + " average", sample["average"], SHARES)
    for name in SHARES:
        mean = sum(cpu[name] for cpu in cpus) / len(cpus) if cpus else 0
        # Both the mean and its parts are rounded to two decimals.
        if abs(sample["average"][name] - mean) > 0.011:
            fail("%s: average %s %r, mean of the CPUs %r" % (where, name, sample["average"][name], mean))
    affinity = sample["affinity"]
    if affinity is not None and (
        not isinstance(affinity, list) or not all(isinstance(n, int) for n in affinity)
        or affinity != sorted(set(affinity))
    ):
        fail("%s: affinity %r" % (where, affinity))
    if options.own_affinity and affinity != sorted(os.sched_getaffinity(0)):
        fail("%s: affinity %r, this process may run on %r" % (where, affinity, sorted(os.sched_getaffinity(0))))
    limit = sample["cpu_limit"]
    if limit is not None and not (is_number(limit) and limit > 0):
        fail("%s: cpu_limit %r" % (where, limit))
    return time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lines", type=int)
    parser.add_argument("--interval", type=float)
    parser.add_argument("--cpus", type=lambda text: [int(n) for n in text.split(",") if n])
    parser.add_argument("--own-affinity", action="store_true")
    options = parser.parse_args()
    text = sys.stdin.buffer.read().decode("utf-8")
    if text and not text.endswith("\n"):
        fail("the last line has no line end")
    lines = text.split("\n")[:-1]
    if options.lines is not None and len(lines) != options.lines:
        fail("%d lines, expected %d" % (len(lines), options.lines))
    previous_time = None
    for number, line in enumerate(lines, 1):
        previous_time = check_line(number, line, options, previous_time)
    print("ok")


main()
