#!/bin/sh
# A merge into one PDF on a scanned-book workload (1,000 G4 pages, 100 JPEG files), side by
# side with the copy floor (cat of the same bytes), img2pdf and ImageMagick's convert; then the
# peak memory of a book of many small G4 pages, where the PDF's objects, not the image data,
# take the memory.
#
# Environment:
#   BENCH_SCALE       1 (default): 1000 G4 pages and 100 JPEG files; 0.1 gives a tenth
#   BENCH_SIZE        page size in pixels, default 2480x3508 (A4 at 300 dpi)
#   BENCH_MANY_PAGES  pages of the memory run (default 10000; 0 leaves it out)
#   BENCH_PEER_PAGES  pages given to ImageMagick (default 20); its ratio is then per page
#   BENCH_RUNS        runs of our merge and of the floor; the fastest counts (default 3)
#   BENCH_DIR         work folder (default: a new folder under /tmp, removed at the end)
#   BENCH_BUILD       build folder with plicora-cli and bench_workload (default build/release)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build/release}
cli=$build/plicora-cli
workload=$build/bench_workload
scale=${BENCH_SCALE:-1}
size=${BENCH_SIZE:-2480x3508}
many=${BENCH_MANY_PAGES:-10000}
peer_pages=${BENCH_PEER_PAGES:-20}
runs=${BENCH_RUNS:-3}

for program in "$cli" "$workload"; do
    if [ ! -x "$program" ]; then
        echo "missing $program: build first (make release, or cmake --build build/release)" >&2
        exit 1
    fi
done
for program in /usr/bin/time img2pdf convert pdfinfo; do
    command -v "$program" >/dev/null || { echo "missing $program (time, img2pdf, imagemagick, poppler-utils)" >&2; exit 1; }
done

if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/plicora-bench.XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/magick"
cat > "$work/magick/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="2GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
  <policy domain="coder" rights="read|write" pattern="PDF"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH="$work/magick"

count() { awk -v s="$scale" -v n="$1" 'BEGIN { c = int(n * s + 0.5); print (c < 1 ? 1 : c) }'; }
g4_pages=$(count 1000)
jpeg_files=$(count 100)
in=$work/in
if [ ! -d "$in/g4" ]; then
    echo "generating $g4_pages G4 pages and $jpeg_files JPEG files of $size ..."
    "$workload" generate "$in" --g4 "$g4_pages" --jpeg "$jpeg_files" --jpeg-tiff-pages 1 --size "$size"
fi

now_ns() { date +%s%N; }
# measure RUNS COMMAND...: SECONDS_TAKEN (fastest run) and PEAK_MB (of that run).
measure() {
    repeat=$1
    shift
    SECONDS_TAKEN=""
    PEAK_MB=""
    i=0
    while [ "$i" -lt "$repeat" ]; do
        start=$(now_ns)
        /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
            echo "  (exit code $? from $1: $(head -c 200 "$work/stderr.txt"))" >&2
        end=$(now_ns)
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
        kb=$(tail -n 1 "$work/time.txt")
        if [ -z "$SECONDS_TAKEN" ] || awk -v a="$seconds" -v b="$SECONDS_TAKEN" 'BEGIN { exit !(a < b) }'; then
            SECONDS_TAKEN=$seconds
            PEAK_MB=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
        fi
        i=$((i + 1))
    done
}
mb() { [ -f "$1" ] && stat -c %s "$1" | awk '{ printf "%.1f", $1 / 1048576 }' || echo "-"; }
pages_of() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }
# row WORKLOAD TOOL PAGES_DONE PAGES_ALL OUTPUT
row() {
    ratio=$(awk -v t="$SECONDS_TAKEN" -v f="$FLOOR_SECONDS" -v d="$3" -v a="$4" \
        'BEGIN { if (f <= 0) print "-"; else printf "%.2f", (t / d) / (f / a) }')
    read_pages=$(pages_of "$5")
    printf "%-8s %-8s %9s %7s %9s %9s %7s\n" "$1" "$2" "$SECONDS_TAKEN" "$ratio" "$PEAK_MB" "$(mb "$5")" "${read_pages:--}"
}
first_files() { k=$1; shift; i=0; for f in "$@"; do [ "$i" -lt "$k" ] || break; echo "$f"; i=$((i + 1)); done; }

convert_writes_pdf=no
convert -size 8x8 xc:white "$work/probe.pdf" 2>/dev/null && convert_writes_pdf=yes
[ "$convert_writes_pdf" = yes ] || echo "convert: this system's ImageMagick policy refuses to write PDF; left out"
out=$work/out
rm -rf "$out"
mkdir -p "$out"
printf "%-8s %-8s %9s %7s %9s %9s %7s\n" workload tool seconds ratio "peak MB" "out MB" pages
for name in g4 jpeg; do
    pages=$g4_pages
    flags=""
    [ "$name" = g4 ] || { pages=$jpeg_files; flags=--jpg; }
    # shellcheck disable=SC2046
    set -- $(find "$in/$name" -type f | sort)
    measure "$runs" sh -c 'out=$1; shift; cat "$@" > "$out"' sh "$out/$name-floor" "$@"
    FLOOR_SECONDS=$SECONDS_TAKEN
    row "$name" floor "$pages" "$pages" "$out/$name-floor"
    # shellcheck disable=SC2086
    measure "$runs" "$cli" merge "$in/$name" -o "$out/$name-ours.pdf" $flags --quiet --log "$work/log.txt"
    row "$name" plicora "$pages" "$pages" "$out/$name-ours.pdf"
    measure 1 img2pdf -o "$out/$name-img2pdf.pdf" "$@"
    row "$name" img2pdf "$pages" "$pages" "$out/$name-img2pdf.pdf"
    k=$peer_pages
    [ "$k" -le "$pages" ] || k=$pages
    # Debian's ImageMagick policy may refuse to write PDF at all; then it is left out.
    if [ "$convert_writes_pdf" = yes ]; then
        # shellcheck disable=SC2046
        measure 1 convert $(first_files "$k" "$@") "$out/$name-convert.pdf"
        row "$name" convert "$k" "$pages" "$out/$name-convert.pdf"
    fi
done

if [ "$many" -gt 0 ]; then
    echo
    echo "memory: $many small G4 pages into one PDF"
    [ -d "$work/many/g4" ] || "$workload" generate "$work/many" --g4 "$many" --jpeg 1 --jpeg-tiff-pages 1 --size 200x300
    measure 1 "$cli" merge "$work/many/g4" -o "$out/many.pdf" --quiet --log "$work/log.txt"
    printf "%-8s %-8s %9s %7s %9s %9s %7s\n" many plicora "$SECONDS_TAKEN" - "$PEAK_MB" "$(mb "$out/many.pdf")" "$(pages_of "$out/many.pdf")"
fi
echo
echo "ratio: wall time over cat's for the same files (per page for tools given part of the pages);"
echo "peak MB: maximum resident set size."
