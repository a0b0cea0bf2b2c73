#!/usr/bin/env python3
# Usage: scripts/ts-merge.py OLD.ts NEW.ts -- copies OLD's finished translations into NEW's unfinished entries of the same context, source, comment and plural kind (NEW is rewritten; its finished entries are kept).
"""Resolving a catalogue conflict: take main's .ts, rebuild `update_translations`
so that it holds your texts (unfinished), then run this with your own version
of the file as OLD (e.g. `git show <your-commit>:path/kestrovan_es.ts > /tmp/old.ts`).
Messages of OLD that NEW lacks are listed on standard error and not added."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ts_catalogue import read_messages  # noqa: E402


def merge(old_text, new_text):
    old = {m.key: m for m in read_messages(old_text) if m.finished}
    new_messages = read_messages(new_text)
    out, pos, copied = [], 0, 0
    for m in new_messages:
        source = old.get(m.key)
        if m.finished or source is None or m.raw_translation is None:
            continue
        if m.numerus and len(source.forms) != len(m.forms) and m.forms:
            print(f"ts-merge: {m.source!r}: {len(source.forms)} plural forms in OLD, "
                  f"{len(m.forms)} in NEW; copied as they are", file=sys.stderr)
        block = m.block.replace(m.raw_translation, source.raw_translation, 1)
        out.append(new_text[pos:m.start])
        out.append(block)
        pos = m.end
        copied += 1
    out.append(new_text[pos:])
    new_keys = {m.key for m in new_messages}
    missing = [k for k in old if k not in new_keys]
    return "".join(out), copied, missing


def main(argv):
    if len(argv) != 3:
        print(__doc__ if len(argv) > 1 else open(__file__).read().splitlines()[1], file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        old_text = f.read()
    with open(argv[2], encoding="utf-8") as f:
        new_text = f.read()
    merged, copied, missing = merge(old_text, new_text)
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(merged)
    print(f"ts-merge: {copied} translation(s) copied into {argv[2]}", file=sys.stderr)
    for context, source, comment, _ in missing:
        print(f"ts-merge: not in NEW (rerun update_translations?): {context}: {source!r}"
              + (f" ({comment})" if comment else ""), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
