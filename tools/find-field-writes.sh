#!/usr/bin/env bash
# Lists the places outside their own folder that write a field of the
# content (HoContent, source/Content) or of a scene element (ESceneElement
# and its value groups, source/Scenes): what tools/field-writes.query
# names a write (assignments to the field, a member of it or an entry of it,
# ++ and --, a non-const address taken, a changing method or operator called
# on a value field, a non-const reference bound to it). Other layers read
# those fields but change them only through the classes' methods; this
# shows where that rule is broken, for every file of the folders (the
# content's part of it is a test of the build: tools/check-content-writes.py).
# Needs clang-query and a build's compile_commands.json.
#
#     tools/find-field-writes.sh [BUILD_DIR] [FOLDER...]
#
# BUILD_DIR defaults to build, the folders to source (every .cpp below them
# is read). Prints file:line:column per write and, on stderr, the count.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
shift || true
[ $# -gt 0 ] || set -- source
command -v clang-query > /dev/null || { echo "find-field-writes: clang-query is missing" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "find-field-writes: no $build/compile_commands.json" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One query per class: the pattern of the names of its records in the
# writes' query that tools/check-content-writes.py uses too.
write_query() {
    sed "s/@CLASS@/$2/" tools/field-writes.query > "$work/$1.query"
}
write_query content '::HoContent$'
write_query element '::ESceneElement(Identity|Hierarchy|Geometry|Appearance|Timeline|Media|Text|Behaviour|ScriptValues|TaskLinks|InstanceState)?$'

find "$@" -name '*.cpp' | nl -w1 -s' ' > "$work/files"
for class in content element; do
    case $class in
        content) own=source/Content/ ;;
        element) own=source/Scenes/ ;;
    esac
    mkdir "$work/$class"
    # One output file per source, so the parallel runs never mix their lines.
    grep -v " $own" "$work/files" |
        xargs -P "${JOBS:-$(nproc)}" -L1 sh -c 'clang-query -p "$0" -f "$1" "$4" > "$2/$3" 2> /dev/null || true' \
            "$build" "$work/$class.query" "$work/$class"
    cat "$work/$class"/* 2> /dev/null | grep 'note: "root" binds here' |
        sed -e 's/: note.*//' -e "s|^$PWD/||" | grep -v -e '^/' -e "^$own" || true
done | sort -u > "$work/writes"
cat "$work/writes"
echo "$(wc -l < "$work/writes") writes" >&2
