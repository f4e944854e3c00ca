#!/usr/bin/env bash
# Fuzzes one libFuzzer target for a bounded time. The corpus grows in a fresh
# temporary folder, seeded with copies of the given files and of the regular
# files in the given folders, so that the sources are only read. Prints the
# run's figures; when the fuzzer finds a fault, prints the end of its log and
# keeps the folder, with the input that caused it, for the developer.
# Usage: run_fuzzer.sh FUZZER SECONDS SEED...
set -euo pipefail
fuzzer=$1 seconds=$2
shift 2

work=$(mktemp -d)
mkdir "$work/corpus" "$work/seeds"
for seed in "$@"; do
  if [ -d "$seed" ]; then
    find "$seed" -maxdepth 1 -type f -exec cp {} "$work/seeds/" \;
  else
    cp "$seed" "$work/seeds/"
  fi
done

# A slow input (over 10 s) or one that takes over 1 GiB counts as a fault:
# the loader's budget keeps a decoded image and its chain to 64 MiB.
if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
     -artifact_prefix="$work/" "$work/corpus" "$work/seeds" >"$work/log" 2>&1; then
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|^Done' "$work/log"
  echo "corpus: $(ls "$work/corpus" | wc -l) inputs"
  rm -rf "$work"
else
  tail -n 60 "$work/log"
  echo "the fuzzer found a fault; its log and input are kept in $work"
  exit 1
fi
