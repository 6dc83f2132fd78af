#!/usr/bin/env python3
"""Checks mivane's JSON sample stream (--logic json) read from standard input
with Python's own parser: one object per line, its fields, their types and
ranges, the average as the mean of the CPUs. Prints "ok", or what is wrong
(and exits 1).
  ndjson_check.py [--lines N] [--interval SEC] [--cpus 0,2,3] [--own-affinity]
                  [--time-passed]
Every CPU's states sum to exactly 100.00 (or are all 0 when no time passed),
and so do the average's when every CPU's do; busy is the states but idle and
iowait, to the hundredth.
--time-passed: on a live system every CPU's counters move during a sample, so
its states must sum to 100 (all zeros would mean a reading came out stale).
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


def check_shares(where, shares, keys, time_passed=False, average=False):
    if list(shares) != keys:
        fail("%s: keys %s" % (where, list(shares)))
    for name in SHARES:
        if not is_number(shares[name]) or not 0 <= shares[name] <= 100:
            fail("%s: %s = %r is no percentage" % (where, name, shares[name]))
    # In hundredths, as written: the sums are exact.
    units = {name: round(shares[name] * 100) for name in SHARES}
    states = sum(units[name] for name in STATES)
    if states == 0 and time_passed:
        fail("%s: no time passed" % where)
    if states not in (0, 10000) and not average:
        fail("%s: the states sum to %r" % (where, states / 100))
    if units["busy"] != states - units["idle"] - units["iowait"]:
        fail("%s: busy %r is not the states but idle and iowait" % (where, shares["busy"]))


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
        check_shares("%s cpu %r" % (where, cpu.get("cpu")), cpu, ["cpu"] + SHARES, options.time_passed)
    numbers = [cpu["cpu"] for cpu in cpus]
    if not all(isinstance(n, int) and n >= 0 for n in numbers) or len(set(numbers)) != len(numbers):
        fail("%s: kernel numbers %r" % (where, numbers))
    if options.cpus is not None and numbers != options.cpus:
        fail("%s: kernel numbers %r, expected %r" % (where, numbers, options.cpus))
    check_shares(where + " average", sample["average"], SHARES, average=True)
    if all(sum(cpu[name] for name in STATES) > 0 for cpu in cpus) and cpus:
        average_units = sum(round(sample["average"][name] * 100) for name in STATES)
        if average_units != 10000:
            fail("%s average: the states sum to %r" % (where, average_units / 100))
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
    parser.add_argument("--time-passed", action="store_true")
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
