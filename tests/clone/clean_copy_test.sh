#!/usr/bin/env bash
# Copies the files git knows of (tracked, or new and not ignored) into an empty
# temporary folder, configures that copy and builds and runs only the PNG-suite
# tests there. Anything the build or the tests reach outside the repository is
# missing in the copy, so this fails where a fresh clone would.
# Usage: clean_copy_test.sh SOURCE_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
source_dir=$1 cc=$2 cxx=$3

if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "skipped: $source_dir is not a git work tree"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/velmora
mkdir "$copy"

# A tracked file deleted in the work tree is listed but absent; tar skips it.
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
  tar -C "$source_dir" --null -T - --ignore-failed-read -cf - 2>/dev/null |
  tar -C "$copy" -xf -

cmake -S "$copy" -B "$copy/build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$copy/build" --target d3dx9_image_test -j 4 >"$work/build.log" ||
  { cat "$work/build.log"; exit 1; }
ctest --test-dir "$copy/build" -R '^PngSuite' --no-tests=error --output-on-failure -j 4 >"$work/test.log" ||
  { cat "$work/test.log"; exit 1; }
tail -n 3 "$work/test.log"
