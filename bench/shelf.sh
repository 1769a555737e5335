#!/bin/sh
# A shelf of books merged in one run (merge --each), side by side with the same books merged
# one by one and with the copy floor (cat of each book's files into one file).
#
# Environment:
#   BENCH_BOOKS   books on the shelf (default 20)
#   BENCH_PAGES   G4 pages per book (default 50)
#   BENCH_SIZE    page size in pixels, default 2480x3508 (A4 at 300 dpi)
#   BENCH_RUNS    runs of each command; the fastest counts (default 3)
#   BENCH_DIR     work folder (default: a new folder under /tmp, removed at the end)
#   BENCH_BUILD   build folder with plicora-cli and bench_workload (default build/release)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build/release}
cli=$build/plicora-cli
workload=$build/bench_workload
books=${BENCH_BOOKS:-20}
pages=${BENCH_PAGES:-50}
size=${BENCH_SIZE:-2480x3508}
runs=${BENCH_RUNS:-3}

for program in "$cli" "$workload"; do
    if [ ! -x "$program" ]; then
        echo "missing $program: build first (make release, or cmake --build build/release)" >&2
        exit 1
    fi
done

if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/plicora-shelf.XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi

# One set of G4 pages, linked into the books: every book holds its own 50 files.
total=$((books * pages))
if [ ! -d "$work/shelf" ]; then
    echo "generating $total G4 pages of $size in $books books ..."
    "$workload" generate "$work/in" --g4 "$total" --jpeg 0 --jpeg-tiff-pages 0 --size "$size" >/dev/null
    i=0
    find "$work/in/g4" -type f | sort | while read -r page; do
        book=$(printf "book%02d" $((i / pages + 1)))
        mkdir -p "$work/shelf/$book"
        ln "$page" "$work/shelf/$book/"
        i=$((i + 1))
    done
fi

now_ns() { date +%s%N; }
# measure COMMAND...: SECONDS_TAKEN is the fastest of BENCH_RUNS runs.
measure() {
    SECONDS_TAKEN=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$work/out"
        mkdir -p "$work/out"
        start=$(now_ns)
        "$@" >/dev/null 2>"$work/stderr.txt" ||
            echo "  (exit code $? from $1: $(head -c 200 "$work/stderr.txt"))" >&2
        end=$(now_ns)
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
        if [ -z "$SECONDS_TAKEN" ] || awk -v a="$seconds" -v b="$SECONDS_TAKEN" 'BEGIN { exit !(a < b) }'; then
            SECONDS_TAKEN=$seconds
        fi
        i=$((i + 1))
    done
}
row() {
    ratio=$(awk -v t="$SECONDS_TAKEN" -v f="$FLOOR" 'BEGIN { if (f <= 0) print "-"; else printf "%.2f", t / f }')
    outputs=$(find "$work/out" -type f | wc -l)
    printf "%-28s %9s %8s %8s\n" "$1" "$SECONDS_TAKEN" "$ratio" "$outputs"
}

floor() {
    for book in "$work/shelf"/*; do
        cat "$book"/* > "$work/out/${book##*/}.tif"
    done
}
one_by_one() {
    for book in "$work/shelf"/*; do
        "$cli" merge "$book" -o "$work/out/${book##*/}.tif" --quiet --log "$work/log.txt"
    done
}

echo
echo "$books books of $pages G4 pages, $(nproc) processors"
printf "%-28s %9s %8s %8s\n" command seconds ratio outputs
FLOOR=0
measure floor
FLOOR=$SECONDS_TAKEN
row "cat, book by book (floor)"
measure one_by_one
row "merge, book by book"
measure "$cli" merge --each "$work/shelf" -o "$work/out" --jobs 1 --quiet --log "$work/log.txt"
row "merge --each --jobs 1"
measure "$cli" merge --each "$work/shelf" -o "$work/out" --quiet --log "$work/log.txt"
row "merge --each (all processors)"
