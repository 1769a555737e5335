#!/bin/sh
# Merge and split on a scanned-book workload, side by side with the copy floor (cat for the
# merge, split -n for the split) and with tiffcp, tiffsplit and ImageMagick's convert.
# Prints wall time, its ratio to the floor, peak memory, output size and whether each output
# carries its input's data (raw bytes, JPEG coefficients or pixels).
#
# Environment:
#   BENCH_SCALE       1 (default): 1000 G4 pages, 100 JPEG files, a 100-page JPEG TIFF;
#                     0.1 gives a tenth of each
#   BENCH_SIZE        page size in pixels, default 2480x3508 (A4 at 300 dpi)
#   BENCH_PEER_PAGES  pages given to ImageMagick, which holds every page in memory (default 20);
#                     its ratio is then per page
#   BENCH_RUNS        runs of our commands and of the floor; the fastest counts (default 3)
#   BENCH_DIR         work folder (default: a new folder under /tmp, removed at the end)
#   BENCH_BUILD       build folder with plicora-cli and bench_workload (default build/release)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build/release}
cli=$build/plicora-cli
workload=$build/bench_workload
scale=${BENCH_SCALE:-1}
size=${BENCH_SIZE:-2480x3508}
peer_pages=${BENCH_PEER_PAGES:-20}
runs=${BENCH_RUNS:-3}

for program in "$cli" "$workload"; do
    if [ ! -x "$program" ]; then
        echo "missing $program: build first (make release, or cmake --build build/release)" >&2
        exit 1
    fi
done

# The peers and GNU time are for this benchmark only; the project itself never needs them.
missing=""
[ -x /usr/bin/tiffcp ] && [ -x /usr/bin/tiffsplit ] || missing="$missing libtiff-tools"
[ -x /usr/bin/convert ] || missing="$missing imagemagick"
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
    echo "installing for the benchmark:$missing"
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    # shellcheck disable=SC2086
    $sudo apt-get install -y -qq $missing >/dev/null 2>&1 ||
        { $sudo apt-get update -qq && $sudo apt-get install -y -qq $missing >/dev/null; }
fi

if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/plicora-bench.XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi

# Debian's ImageMagick policy stops after a few pages of this size; this one lets it finish.
mkdir -p "$work/magick"
cat > "$work/magick/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="2GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH="$work/magick"

count() { awk -v s="$scale" -v n="$1" 'BEGIN { c = int(n * s + 0.5); print (c < 1 ? 1 : c) }'; }
g4_pages=$(count 1000)
jpeg_files=$(count 100)
jpeg_tiff_pages=$(count 100)

in=$work/in
if [ ! -f "$in/jpegtiff/book.tif" ]; then
    echo "generating $g4_pages G4 pages, $jpeg_files JPEG files and a $jpeg_tiff_pages-page JPEG TIFF of $size ..."
    "$workload" generate "$in" --g4 "$g4_pages" --jpeg "$jpeg_files" --jpeg-tiff-pages "$jpeg_tiff_pages" --size "$size"
fi

now_ns() { date +%s%N; }

# measure RUNS COMMAND...: sets SECONDS_TAKEN (fastest run) and PEAK_MB (of that run).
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

size_of() {
    if [ -d "$1" ]; then
        find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1048576 }'
    elif [ -f "$1" ]; then
        stat -c %s "$1" | awk '{ printf "%.1f", $1 / 1048576 }'
    else
        echo "-"
    fi
}

# row LABEL TOOL PAGES_DONE PAGES_ALL OUTPUT CHECK: one line of the table; FLOOR_SECONDS is
# the floor of this workload and operation, for all its pages.
row() {
    ratio=$(awk -v t="$SECONDS_TAKEN" -v f="$FLOOR_SECONDS" -v d="$3" -v a="$4" \
        'BEGIN { if (f <= 0) print "-"; else printf "%.2f", (t / d) / (f / a) }')
    note=""
    [ "$3" = "$4" ] || note=" (first $3 of $4 pages)"
    printf "%-9s %-6s %-10s %9s %8s %9s %9s  %s%s\n" "$1" "$6" "$2" "$SECONDS_TAKEN" "$ratio" "$PEAK_MB" "$(size_of "$5")" "$7" "$note"
}

check_merge() { "$workload" verify-merge "$@" 2>/dev/null || true; }
check_split() { "$workload" verify-split "$@" 2>/dev/null || true; }
files_of() { find "$1" -type f | sort; }


out=$work/out
rm -rf "$out"
mkdir -p "$out"
echo
printf "%-9s %-6s %-10s %9s %8s %9s %9s  %s\n" workload op tool seconds ratio "peak MB" "out MB" "data"

# bench_workload SOURCES... first K: the first K source files
first_files() { k=$1; shift; i=0; for f in "$@"; do [ "$i" -lt "$k" ] || break; echo "$f"; i=$((i + 1)); done; }

run_workload() {
    name=$1         # g4, jpeg or jpegtiff
    merge_flags=$2  # extra options of our merge
    pages=$3
    sources=$(find "$in/$name" -type f | sort)
    # shellcheck disable=SC2086
    set -- $sources

    # ---- merge ----
    measure "$runs" sh -c 'out=$1; shift; cat "$@" > "$out"' sh "$out/$name-floor.tif" "$@"
    FLOOR_SECONDS=$SECONDS_TAKEN
    row "$name" floor "$pages" "$pages" "$out/$name-floor.tif" merge "-"

    # shellcheck disable=SC2086
    measure "$runs" "$cli" merge "$in/$name" -o "$out/$name-ours.tif" $merge_flags --quiet --log "$work/log.txt"
    row "$name" plicora "$pages" "$pages" "$out/$name-ours.tif" merge "$(check_merge "$out/$name-ours.tif" "$@")"

    if [ "$name" != jpeg ]; then
        measure 1 /usr/bin/tiffcp "$@" "$out/$name-tiffcp.tif"
        row "$name" tiffcp "$pages" "$pages" "$out/$name-tiffcp.tif" merge "$(check_merge "$out/$name-tiffcp.tif" "$@")"
    fi

    k=$peer_pages
    [ "$k" -le "$pages" ] || k=$pages
    if [ "$name" = jpegtiff ]; then
        measure 1 /usr/bin/convert "$1[0-$((k - 1))]" "$out/$name-convert.tif"
        row "$name" convert "$k" "$pages" "$out/$name-convert.tif" merge "$(check_merge --first "$k" "$out/$name-convert.tif" "$@")"
    else
        # shellcheck disable=SC2046
        measure 1 /usr/bin/convert $(first_files "$k" "$@") "$out/$name-convert.tif"
        # shellcheck disable=SC2046
        row "$name" convert "$k" "$pages" "$out/$name-convert.tif" merge "$(check_merge "$out/$name-convert.tif" $(first_files "$k" "$@"))"
    fi

    # ---- split: our merged file, or the JPEG TIFF itself ----
    input=$out/$name-ours.tif
    [ "$name" != jpegtiff ] || input=$1
    for d in floor ours tiffsplit convert; do rm -rf "$out/$name-split-$d"; mkdir -p "$out/$name-split-$d"; done

    measure "$runs" split -n "$pages" -a 6 "$input" "$out/$name-split-floor/x"
    FLOOR_SECONDS=$SECONDS_TAKEN
    row "$name" floor "$pages" "$pages" "$out/$name-split-floor" split "-"

    rm -rf "$out/$name-split-ours"
    measure "$runs" "$cli" split "$input" -o "$out/$name-split-ours" --quiet
    # shellcheck disable=SC2046
    row "$name" plicora "$pages" "$pages" "$out/$name-split-ours" split "$(check_split "$input" $(files_of "$out/$name-split-ours"))"

    measure 1 /usr/bin/tiffsplit "$input" "$out/$name-split-tiffsplit/x"
    # shellcheck disable=SC2046
    row "$name" tiffsplit "$pages" "$pages" "$out/$name-split-tiffsplit" split "$(check_split "$input" $(files_of "$out/$name-split-tiffsplit"))"

    measure 1 /usr/bin/convert "$input[0-$((k - 1))]" +adjoin "$out/$name-split-convert/p_%06d.tif"
    # shellcheck disable=SC2046
    row "$name" convert "$k" "$pages" "$out/$name-split-convert" split "$(check_split --first "$k" "$input" $(files_of "$out/$name-split-convert"))"
}

run_workload g4 "" "$g4_pages"
run_workload jpeg "--jpg" "$jpeg_files"
run_workload jpegtiff "" "$jpeg_tiff_pages"

echo
echo "ratio: wall time over the floor's (per page for tools given part of the pages);"
echo "peak MB: maximum resident set size; data: pages carrying their source's data."
