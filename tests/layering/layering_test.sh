#!/usr/bin/env bash
# The libraries depend one way: configures the source tree into a temporary
# folder with --graphviz and fails when the target graph has a cycle, naming
# the targets on it. One group is left out on purpose: the application's
# shell, benchmark, renderer and textures call one another by design (the
# shell runs the benchmark and renders through the renderer, the benchmark
# enters the shell's loop, the renderer binds textures, draws the scene and
# reports start-up failures to the shell, textures draw through the
# renderer), so the links among those four are not checked; every link into
# or out of them is.
# Usage: layering_test.sh SOURCE_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
source_dir=$1 cc=$2 cxx=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source_dir" -B "$work/build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  --graphviz="$work/targets.dot" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }

mutual=" velmora_shell velmora_benchmark velmora_render velmora_texture "
# Each edge line ends in a comment "// FROM -> TO" with the targets' names.
sed -n 's|^ *"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$|\1 \2|p' "$work/targets.dot" >"$work/edges"
edges=$(wc -l <"$work/edges")
if [ "$edges" -lt 20 ]; then
  echo "only $edges links read from the graph; has its format changed?"
  exit 1
fi
while read -r from to; do
  case "$mutual" in *" $from "*) case "$mutual" in *" $to "*) continue ;; esac ;; esac
  echo "$from $to"
done <"$work/edges" >"$work/checked"

if ! tsort "$work/checked" >/dev/null 2>"$work/loops"; then
  echo "the library links form a cycle:"
  cat "$work/loops"
  exit 1
fi
echo "$(wc -l <"$work/checked") links, no cycle"
