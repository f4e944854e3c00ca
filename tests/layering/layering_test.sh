#!/usr/bin/env bash
# The libraries depend one way. Configures the source tree into a temporary
# folder with --graphviz and fails when the target graph has a cycle, naming
# the targets on it; every link is checked. Then, on the libraries as built
# in BUILD_DIR, fails when one library's archive calls a function (or uses a
# variable) that another library defines without linking it, directly or
# through others: a call up the graph that no link declares would bring the
# cycle back unseen.
# Usage: layering_test.sh SOURCE_DIR C_COMPILER CXX_COMPILER BUILD_DIR
set -euo pipefail
source_dir=$1 cc=$2 cxx=$3 build_dir=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source_dir" -B "$work/build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  --graphviz="$work/targets.dot" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }

# Each edge line ends in a comment "// FROM -> TO" with the targets' names.
sed -n 's|^ *"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$|\1 \2|p' "$work/targets.dot" |
  sort -u >"$work/edges"
edges=$(wc -l <"$work/edges")
if [ "$edges" -lt 20 ]; then
  echo "only $edges links read from the graph; has its format changed?"
  exit 1
fi
if ! tsort "$work/edges" >/dev/null 2>"$work/loops"; then
  echo "the library links form a cycle:"
  cat "$work/loops"
  exit 1
fi
echo "$edges links, no cycle"

# Every library reaches what it links and what those link: "FROM TO" pairs.
cp "$work/edges" "$work/reach"
while :; do
  join -1 2 -2 1 <(sort -k2,2 "$work/reach") <(sort -k1,1 "$work/edges") | awk '{print $2, $3}' |
    cat - "$work/reach" | sort -u >"$work/next"
  cmp -s "$work/next" "$work/reach" && break
  mv "$work/next" "$work/reach"
done

# The symbols each built library defines (strong definitions only: inline
# functions and template instances are weak and live in every user) and the
# ones it leaves undefined. The Windows build nested in the build folder is
# another program's.
: >"$work/defined"
: >"$work/undefined"
libraries=0
for target in $(awk '{print $1; print $2}' "$work/edges" | sort -u); do
  archive=$(find "$build_dir" -path "$build_dir/windows" -prune -o -name "lib$target.a" -print | head -n 1)
  [ -n "$archive" ] || continue
  libraries=$((libraries + 1))
  nm --defined-only "$archive" | awk -v t="$target" 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3, t}' >>"$work/defined"
  nm --undefined-only "$archive" | awk -v t="$target" 'NF == 2 && $1 == "U" {print $2, t}' >>"$work/undefined"
done
if [ "$libraries" -lt 10 ]; then
  echo "only $libraries built libraries found in $build_dir; is it built?"
  exit 1
fi

# "USER DEFINER SYMBOL" for every symbol one library takes from another.
join <(sort -k1,1 "$work/undefined") <(sort -k1,1 "$work/defined") | awk '$2 != $3 {print $2, $3, $1}' |
  sort -u >"$work/uses"
awk 'NR == FNR {reach[$1 " " $2] = 1; next} !(($1 " " $2) in reach)' "$work/reach" "$work/uses" >"$work/unlinked"
if [ -s "$work/unlinked" ]; then
  echo "libraries use what they do not link (user, definer, symbol):"
  c++filt <"$work/unlinked"
  exit 1
fi
echo "$libraries libraries, $(wc -l <"$work/uses") symbols taken from each other, all along links"
