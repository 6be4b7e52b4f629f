#!/usr/bin/env bash
# Sizes of a class and of the code that works on it, for comparing a class
# before and after members move out of it. Needs clang-query and a build's
# compile_commands.json.
#
#     tools/measure-class.sh BUILD_DIR CLASS HEADER [SOURCE...]
#
# For CLASS (declared in HEADER, e.g. HoContent source/Content/HoContent.h):
#   - its non-static data members, public and all;
#   - its public methods (user-declared, constructors included);
# and for each SOURCE (a .cpp of the build):
#   - the distinct members of CLASS (its own and inherited ones) that the
#     file's code reaches through an object of CLASS (`this` included);
#   - its function definitions, longest first, in lines (a definition starts
#     at its first line and ends at the `}` in column 0 that closes it).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?build folder}"
class="${2:?class name}"
header="${3:?header}"
shift 3
command -v clang-query > /dev/null || { echo "measure-class: clang-query is missing" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "measure-class: no $build/compile_commands.json" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A translation unit of the build that includes the header: the class's own
# .cpp when it exists.
unit="${header%.h}.cpp"
[ -f "$unit" ] || unit="$1"

# Distinct declarations (file:line:col) a query binds as "m".
bound_decls() { # query-file source
    clang-query -p "$build" -f "$1" "$2" 2> /dev/null | { grep 'note: "m" binds here' || true; } |
        sed -e 's/: note.*//' | sort -u
}

cat > "$work/fields.query" << QUERY
set output diag
set bind-root false
match fieldDecl(hasParent(cxxRecordDecl(hasName("::$class"), isDefinition()))).bind("m")
QUERY
cat > "$work/public-fields.query" << QUERY
set output diag
set bind-root false
match fieldDecl(isPublic(), hasParent(cxxRecordDecl(hasName("::$class"), isDefinition()))).bind("m")
QUERY
cat > "$work/public-methods.query" << QUERY
set output diag
set bind-root false
match cxxMethodDecl(isPublic(), unless(isImplicit()), hasParent(cxxRecordDecl(hasName("::$class"), isDefinition()))).bind("m")
QUERY
cat > "$work/uses.query" << QUERY
set output dump
set bind-root false
let owner cxxRecordDecl(hasName("::$class"))
match memberExpr(isExpansionInMainFile(), hasObjectExpression(ignoringParenImpCasts(anyOf(hasType(owner), hasType(pointsTo(owner)), hasType(references(owner))))), member(namedDecl())).bind("m")
QUERY

fields=$(bound_decls "$work/fields.query" "$unit" | wc -l)
public_fields=$(bound_decls "$work/public-fields.query" "$unit" | wc -l)
public_methods=$(bound_decls "$work/public-methods.query" "$unit" | wc -l)
echo "$class ($header)"
echo "  data members: $public_fields public of $fields"
echo "  public methods: $public_methods"

for source in "$@"; do
    echo "$source"
    # The dump of each use ends in "->name 0x..." or ".name 0x...".
    clang-query -p "$build" -f "$work/uses.query" "$source" 2> /dev/null | { grep '^MemberExpr ' || true; } |
        sed -n -e 's/.*[>.]\([~A-Za-z_][A-Za-z0-9_]*\) 0x[0-9a-f]*$/\1/p' | sort -u > "$work/names"
    echo "  members of $class used: $(wc -l < "$work/names")"
    if [ -s "$work/names" ]; then echo "    $(tr '\n' ' ' < "$work/names")"; fi
    echo "  longest functions (lines):"
    awk '
        /^[A-Za-z~]/ { head = $0; start = NR; next }
        /^{$/ && start { open = start; name = head; next }
        /^}/ && open { printf "%5d  %s\n", NR - open + 1, name; open = 0; start = 0 }
    ' "$source" | sort -rn | head -"${TOP:-5}"
done
