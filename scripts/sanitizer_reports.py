#!/usr/bin/env python3
"""The sanitizer build's reports: symbolized after the run, summed up by test.

usage: sanitizer_reports.py symbolize FOLDER...   names the frames of every report in place
       sanitizer_reports.py show FOLDER...        every report whole, then the summary
       sanitizer_reports.py summary FOLDER...     one entry per report: its test, what it
                                                 found and its first frames in src/ or tests/
The runs write reports unsymbolized (symbolize=0), which is fast enough to be
whole even when the process ends meanwhile; a frame then reads
"#3 0x55d0c8a1b2c3  (/path/binary+0x1a2b3c)" and llvm-symbolizer names it
from the binary and the offset. A report's file is <kind>.<test>.<program>.<pid>
(tests/sanitizers/sanitizer_logs.cmake; "~" stands for "/" in the test's name),
or <kind>.<program>.<pid> for a process no test started. Exit status 1 when
any report is found (show, summary) or a frame could not be symbolized for
want of llvm-symbolizer (symbolize).
"""
import os
import re
import shutil
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A frame: "#N 0xPC" then either "(module+0xOFF)" alone (unsymbolized) or
# "in function file:line (module+0xOFF)" (symbolized).
RAW_FRAME = re.compile(r'^(\s*#(\d+) (0x[0-9a-fA-F]+))\s+\((\S+?)\+(0x[0-9a-fA-F]+)\)(.*)$')
FRAME = re.compile(r'^\s*#(\d+) 0x[0-9a-fA-F]+ in (.*?)(?: (\S+:\d+(?::\d+)?))?'
                   r'(?: \((\S+?)\+0x[0-9a-fA-F]+\))?(?: \(BuildId: [0-9a-fA-F]+\))?\s*$')
HEADLINE = re.compile(r'ERROR: ((?:Address|Leak|UndefinedBehavior|Thread)Sanitizer: \S+)|^(\S+): runtime error: (.*)')
OURS = re.compile(r'(?:^|/)(src/kestrovan/.*|tests/.*)$')


def symbolizer():
    for name in (os.environ.get('KESTROVAN_SYMBOLIZER', ''), 'llvm-symbolizer', 'llvm-symbolizer-14',
                 '/usr/lib/llvm-14/bin/llvm-symbolizer'):
        if name and (shutil.which(name) or os.access(name, os.X_OK)):
            return shutil.which(name) or name
    try:
        out = subprocess.run(['clang++', '-print-prog-name=llvm-symbolizer'], capture_output=True, text=True)
        path = out.stdout.strip()
        if path and os.access(path, os.X_OK):
            return path
    except OSError:
        pass
    return None


def report_files(folders):
    files = []
    for folder in folders:
        for base, _, names in os.walk(folder):
            files += [os.path.join(base, n) for n in names]
    return sorted(files)


def symbolize_files(files):
    """Rewrites each unsymbolized frame as "#N 0xPC in function file:line (module+0xOFF)"."""
    texts = {}
    wanted = defaultdict(set)
    for path in files:
        with open(path, encoding='utf-8', errors='replace') as f:
            texts[path] = f.read().splitlines()
        for line in texts[path]:
            m = RAW_FRAME.match(line)
            if m:
                wanted[m.group(4)].add(m.group(5))
    if not wanted:
        return True
    tool = symbolizer()
    if not tool:
        print('sanitizers: llvm-symbolizer not found; the reports keep their raw frames')
        return False
    names = {}
    for module, offsets in wanted.items():
        offsets = sorted(offsets)
        if not os.path.exists(module):
            continue
        try:
            out = subprocess.run([tool, '--obj=' + module, '--demangle', '--inlining'], input='\n'.join(offsets) + '\n',
                                 capture_output=True, text=True, timeout=600).stdout
        except (OSError, subprocess.TimeoutExpired):
            continue
        # One block per address, blank-line separated: function and file:line:column,
        # once for the frame and once more for each function inlined into it.
        blocks = out.split('\n\n')
        for offset, block in zip(offsets, blocks):
            lines = [l for l in block.splitlines() if l]
            names[(module, offset)] = [(lines[i], lines[i + 1] if i + 1 < len(lines) else '??:0:0')
                                       for i in range(0, len(lines), 2)]
    for path, lines in texts.items():
        out, changed = [], False
        for line in lines:
            m = RAW_FRAME.match(line)
            found = names.get((m.group(4), m.group(5))) if m else None
            if not found:
                out.append(line)
                continue
            changed = True
            for function, where in found:
                where = re.sub(r':0(?::0)?$', '', where)
                place = '' if where.startswith('??') else ' ' + where
                out.append(f'{m.group(1)} in {function}{place} ({m.group(4)}+{m.group(5)}){m.group(6)}')
        if changed:
            tmp = path + '.tmp'
            with open(tmp, 'w', encoding='utf-8') as f:
                f.write('\n'.join(out) + '\n')
            os.replace(tmp, path)
    return True


def describe_name(path):
    """(test or None, program, pid) from <kind>.<test>.<program>.<pid>."""
    parts = os.path.basename(path).split('.')
    if len(parts) < 3:
        return None, os.path.basename(path), ''
    pid, program, middle = parts[-1], parts[-2], parts[1:-2]
    test = '.'.join(middle).replace('~', '/') if middle else None
    return test, program, pid


def ours(where):
    """The frame's file relative to the repository when it is one of src/ or tests/."""
    path = os.path.normpath(where)
    for top in ('src', 'tests'):
        base = os.path.join(ROOT, top) + os.sep
        if path.startswith(base):
            return os.path.relpath(path, ROOT)
    if path.startswith('/usr/'):
        return None
    m = OURS.search(path)
    return m.group(1) if m else None


def parse(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().splitlines()
    headline = next((l.strip() for l in lines if l.strip()), '(empty)')
    for line in lines:
        m = HEADLINE.search(line)
        if m and m.group(1):
            headline = m.group(1)
            break
        if m:
            file, _, place = m.group(2).partition(':')
            headline = f'runtime error: {m.group(3)} at {ours(file) or file}:{place}'
            break
    # Stacks: runs of frame lines, each titled by the line before it.
    stacks, title, current = [], headline, None
    for line in lines:
        m = FRAME.match(line)
        if m or RAW_FRAME.match(line):
            if current is None:
                current = (title, [])
                stacks.append(current)
            if m and m.group(3):
                where = ours(m.group(3))
                if where:
                    current[1].append(f'{m.group(2)} {where}')
            continue
        current = None
        if line.strip():
            title = line.strip()
    whole = any(l.startswith('SUMMARY: ') for l in lines)
    test, program, pid = describe_name(path)
    return {'path': path, 'test': test, 'program': program, 'pid': pid, 'headline': headline,
            'stacks': stacks, 'whole': whole, 'frames': sum(1 for l in lines if FRAME.match(l) or RAW_FRAME.match(l))}


def summary_lines(report, frames=3):
    who = report['test'] or 'no test'
    out = [f'{who}: {report["headline"]} ({report["program"]} pid {report["pid"]})']
    if not report['whole']:
        out.append(f'  cut short: no SUMMARY line ({report["frames"]} frame(s) written)')
    for title, own in report['stacks'][:4]:
        if own:
            shown = own[:frames]
            out.append(f'  {title}')
            out += [f'    {f}' for f in shown]
    if report['frames'] and not any(own for _, own in report['stacks']):
        out.append('  no frame in src/ or tests/ (or the frames are not symbolized)')
    out.append(f'  report: {report["path"]}')
    return out


def main(argv):
    if len(argv) < 2 or argv[0] not in ('symbolize', 'show', 'summary'):
        print(__doc__)
        return 2
    files = report_files(argv[1:])
    if argv[0] == 'symbolize':
        return 0 if symbolize_files(files) else 1
    reports = [parse(f) for f in files]
    if argv[0] == 'show':
        for r in reports:
            print(f'---- {r["path"]}')
            with open(r['path'], encoding='utf-8', errors='replace') as f:
                lines = f.read().splitlines()
            print('\n'.join(lines[:200]))
            if len(lines) > 200:
                print(f'... ({len(lines) - 200} more lines)')
    print(f'sanitizers: {len(reports)} report(s)' if reports else 'sanitizers: no reports')
    for r in reports:
        print('\n'.join(summary_lines(r)))
    return 1 if reports else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
