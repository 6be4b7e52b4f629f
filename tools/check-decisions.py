#!/usr/bin/env python3
"""Checks that docs/DECISIONS.md, the index, and docs/decisions/*.md, the
entries, agree: every index line links to a section of that title in its
area file, every section has exactly one index line, and every entry that
points at another with (see "Title") names a section that exists. An
entry written into the index itself (a section heading or its Question,
Choice or Why lines, as a rebase of an older branch leaves them) is
reported too.

    tools/check-decisions.py [ROOT]

Prints each mismatch and exits 1 when there is one.
"""
import os
import re
import sys


def anchor(title):
    # The anchors a Markdown viewer gives headings: lower case, punctuation
    # dropped, blanks as '-'.
    text = re.sub(r"[^\w\- ]", "", title.strip().lower())
    return text.replace(" ", "-")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    folder = os.path.join(root, "docs", "decisions")
    sections = {}  # (file, anchor) -> title
    titles = set()
    problems = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".md"):
            continue
        seen = {}
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if not line.startswith("## "):
                    continue
                title = line[3:].strip()
                base = anchor(title)
                count = seen.get(base, 0)
                seen[base] = count + 1
                sections[(name, base if count == 0 else f"{base}-{count}")] = (title, number)
                titles.add(title)

    linked = {}
    link = re.compile(r"^- \[(.+)\]\(decisions/([\w.-]+\.md)#([^)]+)\): \S")
    with open(os.path.join(root, "docs", "DECISIONS.md"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("## ") and not re.match(r"^## .+ \(\[decisions/[\w.-]+\.md\]\(decisions/[\w.-]+\.md\)\)$", line):
                problems.append(f"DECISIONS.md:{number}: a section belongs in its area's file in docs/decisions/: {line.strip()}")
            if re.match(r"^- (\*\*)?(Question|Choice|Why)", line):
                problems.append(f"DECISIONS.md:{number}: an entry's text belongs in docs/decisions/: {line.strip()[:60]}")
            if not line.startswith("- ["):
                continue
            found = link.match(line)
            if not found:
                problems.append(f"DECISIONS.md:{number}: not an index line: {line.strip()}")
                continue
            title, name, target = found.groups()
            key = (name, target)
            if key not in sections:
                problems.append(f"DECISIONS.md:{number}: no section {name}#{target}")
            elif sections[key][0] != title:
                problems.append(f"DECISIONS.md:{number}: {name}#{target} is titled '{sections[key][0]}', not '{title}'")
            if key in linked:
                problems.append(f"DECISIONS.md:{number}: {name}#{target} is listed twice")
            linked[key] = number

    for key, (title, number) in sorted(sections.items()):
        if key not in linked:
            problems.append(f"decisions/{key[0]}:{number}: '{title}' has no line in DECISIONS.md")

    see = re.compile(r'see\s+"([^"]+)"', re.S)
    for name in sorted(os.listdir(folder)):
        if name.endswith(".md"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            for target in see.findall(text):
                target = re.sub(r"\s+", " ", target)
                if target not in titles:
                    problems.append(f"decisions/{name}: points at a section that does not exist: \"{target}\"")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
