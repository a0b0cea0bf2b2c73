#!/usr/bin/env python3
# Usage: scripts/ts-lint.py --cmake CMAKE --generator GenerateLUpdateProject.cmake --lupdate LUPDATE --catalogue TS PROJECT.cmake "LUPDATE OPTIONS" [--catalogue ...]
"""Catalogue lint: refreshes a temporary copy of each committed catalogue with
lupdate from the build's lupdate project (so texts marked in the sources but
not yet in the catalogue count), then fails on unfinished entries, missing
placeholders and wrong plural-form counts. The committed files are not touched."""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ts_catalogue import lint  # noqa: E402


def refreshed_copy(args, ts, project_cmake, options, tmp):
    copy = os.path.join(tmp, os.path.basename(ts))
    shutil.copyfile(ts, copy)
    project_json = os.path.join(tmp, os.path.basename(ts) + ".project.json")
    subprocess.run([args.cmake, f"-DIN_FILE={project_cmake}", f"-DOUT_FILE={project_json}", "-P", args.generator],
                   check=True)
    with open(project_json, encoding="utf-8") as f:
        project = json.load(f)
    project["translations"] = [copy]
    with open(project_json, "w", encoding="utf-8") as f:
        json.dump(project, f)
    subprocess.run([args.lupdate, "-project", project_json, *shlex.split(options)], check=True)
    with open(copy, encoding="utf-8") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--catalogue", nargs=3, action="append", required=True,
                        metavar=("TS", "PROJECT_CMAKE", "OPTIONS"))
    args = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        for ts, project_cmake, options in args.catalogue:
            problems += [f"{os.path.basename(ts)}: {p}" for p in lint(refreshed_copy(args, ts, project_cmake, options, tmp))]
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} catalogue problem(s). Run the update_translations target, translate the "
              "unfinished entries of es, fr and ar (and the English plural forms), and commit the .ts files.")
        return 1
    print(f"catalogues complete: {len(args.catalogue)} checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
