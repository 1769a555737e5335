#!/bin/sh
# Structure text of a long directory chain (2,500 to 20,000 directories: the cost per
# directory should stay flat) and of a 10 MB XMP packet, beside copying the same bytes; then
# the whole command on the largest chain against cat (Release build in build/release).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_dump plicora-cli >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/bench_dump" "$scratch"

milliseconds() { echo $(( $(date +%s%N) / 1000000 )); }
for name in chain_10000.tif xmp_10mb.tif; do
    start=$(milliseconds)
    "$build/plicora-cli" dump "$scratch/$name" -o "$scratch/out.txt" --quiet
    cli=$(( $(milliseconds) - start ))
    start=$(milliseconds)
    cat "$scratch/$name" >"$scratch/copy"
    floor=$(( $(milliseconds) - start ))
    echo "plicora-cli dump $name: ${cli} ms (text $(wc -c <"$scratch/out.txt") bytes); cat: ${floor} ms"
done
