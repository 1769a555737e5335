#!/bin/sh
# Sorts 100,000 names by each merge sort order (Release build in build/release).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_sort >/dev/null
"$build/bench_sort"
