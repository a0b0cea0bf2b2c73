#!/usr/bin/env python3
"""The closing line of scripts/test.sh over the logs of its runs.

usage: ci_summary.py [--strict-skips] [--expected-skips FILE] RUN...   where RUN is KIND:TAG:LOG
  KIND ctest     a ctest log: each test's last result counts; a test that
                 failed and then passed is named as passed only on its rerun
       gtest     the output of one gtest binary run in a single process:
                 its "[  PASSED  ]", "[  FAILED  ]" and "[  SKIPPED ]" counts
       fuzz      scripts/fuzz.sh's "fuzz: N passed, N failed"
       windows   scripts/check-windows.sh's "windows: N passed, N failed"
       reserved-names
                 scripts/check-reserved-names.sh's "reserved-names: N passed, N failed"
       selfcheck the self-check report: one test, passed when "ok" is true
       sanitizers
                 LOG is the folder of sanitizer reports: each report counts as
                 one failure and is named with its test and first frames of ours
  TAG  names the run in the closing line (tests of two builds share names).
With --strict-skips a skipped test of a ctest or gtest run fails the run unless
FILE (default tests/expected-skips.txt) lists it: one CTest name (or fnmatch
pattern) a line, then the reason; "#" starts a comment. Exit status 1 when
anything failed, a log is missing or a strict skip was seen.
"""
import fnmatch
import os
import re
import sys

import sanitizer_reports

RESULT = re.compile(r'^\s*(?:\d+/\d+\s+)?Test\s+#(\d+): (.+?) \.*\s*(\*\*\*\S.*?|Passed)\s+[\d.]+ sec\s*$')


def ctest(text):
    last, seen_failure, names = {}, set(), {}
    for line in text.splitlines():
        m = RESULT.match(line)
        if not m:
            continue
        # Keyed by number: parameterised names may hold spaces and repeat.
        number, result = m.group(1), m.group(3)
        names[number] = m.group(2).split(' ')[0]
        name = number
        if result == 'Passed':
            last[name] = 'passed'
        elif result.startswith('***Not Run (Disabled)'):
            continue  # a DISABLED_ test is a helper of another, never a test of its own
        elif result == '***Skipped':
            last[name] = 'skipped'
        else:
            last[name] = 'failed'
            seen_failure.add(name)
    counts = {'passed': 0, 'failed': 0, 'skipped': 0}
    for state in last.values():
        counts[state] += 1
    reruns = sorted(names[n] for n in seen_failure if last.get(n) == 'passed')
    skipped = sorted(names[n] for n, state in last.items() if state == 'skipped')
    # ctest's own summary catches what never printed a result line.
    total = re.findall(r'tests failed out of (\d+)', text)
    if not total:
        return None
    missing = int(total[-1]) - len(last)  # disabled tests are in neither
    if missing > 0:
        counts['failed'] += missing
    return counts, reruns, skipped


def gtest(text):
    def count(tag):
        m = re.findall(r'^\[  ' + re.escape(tag) + r'\s*\] (\d+) tests?', text, re.M)
        return int(m[-1]) if m else 0
    if not re.search(r'^\[==========\] \d+ tests? from .* ran\.', text, re.M):
        return None
    skipped = sorted(set(re.findall(r'^\[  SKIPPED \] (\S+) \(', text, re.M)))
    return {'passed': count('PASSED'), 'failed': count('FAILED'), 'skipped': count('SKIPPED')}, [], skipped


def tally(text, kind):
    m = re.findall(kind + r': (\d+) passed, (\d+) failed', text)
    if not m:
        return None
    return {'passed': int(m[-1][0]), 'failed': int(m[-1][1]), 'skipped': 0}, [], []


def selfcheck(text):
    ok = re.search(r'^  "ok": true$', text, re.M) is not None
    return {'passed': int(ok), 'failed': int(not ok), 'skipped': 0}, [], []


def sanitizer_reports_in(folder):
    """Each report in `folder` one failure; the lines naming them."""
    if not os.path.isdir(folder):
        return None
    reports = [sanitizer_reports.parse(f) for f in sanitizer_reports.report_files([folder])]
    lines = [line for r in reports for line in sanitizer_reports.summary_lines(r)]
    return {'passed': 0, 'failed': len(reports), 'skipped': 0}, [], [], lines


def expected_skips(path):
    """{pattern: reason} from the expected-skips file; empty when there is none."""
    out = {}
    try:
        with open(path, encoding='utf-8') as f:
            for line in f:
                line = line.split('#', 1)[0].strip()
                if line:
                    name, _, reason = line.partition(' ')
                    out[name] = reason.strip()
    except OSError:
        pass
    return out


def main(argv):
    strict = '--strict-skips' in argv
    argv = [a for a in argv if a != '--strict-skips']
    skips_file = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tests', 'expected-skips.txt')
    if '--expected-skips' in argv:
        i = argv.index('--expected-skips')
        skips_file = argv[i + 1]
        del argv[i:i + 2]
    expected = expected_skips(skips_file)
    totals = {'passed': 0, 'failed': 0, 'skipped': 0}
    reruns, problems, details = [], [], []
    for run in argv:
        kind, tag, path = run.split(':', 2)
        if kind == 'sanitizers':
            parsed = sanitizer_reports_in(path)
        else:
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
            except OSError:
                text = ''
            parsed = {'ctest': ctest, 'gtest': gtest, 'selfcheck': selfcheck,
                      'fuzz': lambda t: tally(t, 'fuzz'), 'windows': lambda t: tally(t, 'windows'),
                      'reserved-names': lambda t: tally(t, 'reserved-names')}[kind](text)
        if parsed is None:
            problems.append(f'{tag}: no result in {path}')
            totals['failed'] += 1
            continue
        counts, names, skipped = parsed[:3]
        if len(parsed) > 3 and parsed[3]:
            details.append(f'{tag}: {counts["failed"]} report(s)')
            details += parsed[3]
        for k in totals:
            totals[k] += counts[k]
        reruns += [f'{n} ({tag})' for n in names]
        if strict and counts['skipped']:
            unexpected = [n for n in skipped if not any(fnmatch.fnmatchcase(n, p) for p in expected)]
            # A run that names no skipped test (a tally) is taken by its count.
            if unexpected or not skipped:
                listed = ': ' + ', '.join(unexpected) if unexpected else ''
                shown = os.path.relpath(skips_file)
                problems.append(f'{tag}: {len(unexpected) or counts["skipped"]} skipped under CI{listed} '
                                f'(not in {skips_file if shown.startswith("..") else shown})')
    for d in details:
        print(f'all: {d}')
    for p in problems:
        print(f'all: {p}')
    line = f'all: {totals["passed"]} passed, {totals["failed"]} failed, {totals["skipped"]} skipped'
    if reruns:
        line += '; passed only on their rerun: ' + ', '.join(reruns)
    print(line)
    return 1 if totals['failed'] or problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
