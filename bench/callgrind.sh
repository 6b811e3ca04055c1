#!/bin/sh
# Instructions per byte of feeding a stream (1 MiB) or a recording once, counted by callgrind over
# the feeding call only (stream generation and set-up excluded), for our terminal and parser and
# for the peers (libvterm for both, libtsm for the terminal).
# Usage: bench/callgrind.sh [build-dir] [stream or recording...]
#   CHUNK=1 bench/callgrind.sh ...   feeds in chunks of that many bytes (default 65536)
set -eu
build=${1:-build/default}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
recordings=$(cd "$here/recordings" && ls *.bin 2>/dev/null | sed 's/-[0-9]*x[0-9]*\.bin$//')
streams=${*:-ascii sgr tui region cjk decsca $recordings}
chunk=${CHUNK:-65536}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() { # program stream side
    file="$out/$1.$2.$3"
    flag=""
    [ "$3" = vterm ] && flag=--peer
    [ "$3" = tsm ] && flag=--tsm
    log=$(valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect='*kolvoFeedOnce*' \
        "$build/bench/$1" --feed-once "$2" $flag --chunk "$chunk" 2>/dev/null) || { printf 'n/a'; return; }
    bytes=$(echo "$log" | sed -n 's/^fed \([0-9]*\) bytes.*/\1/p')
    ir=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$file")
    [ -n "$ir" ] || ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$file")
    echo "$ir $bytes" | awk '{ printf "%.2f", $1 / $2 }'
}

ratio() { echo "$1 $2" | awk '{ if ($1 > 0 && $2 > 0) printf "%.2fx", $2 / $1; else printf "n/a" }'; }

printf 'instructions per byte, chunks of %s bytes\n' "$chunk"
printf '%-10s %-16s %10s %10s %10s %9s %9s\n' program stream ours vterm tsm 'x vterm' 'x tsm'
for s in $streams; do
    a=$(count bench_terminal "$s" ours)
    b=$(count bench_terminal "$s" vterm)
    c=$(count bench_terminal "$s" tsm)
    printf '%-10s %-16s %10s %10s %10s %9s %9s\n' terminal "$s" "$a" "$b" "$c" "$(ratio "$a" "$b")" "$(ratio "$a" "$c")"
done
for s in ascii sgr cjk; do
    a=$(count bench_parser "$s" ours)
    b=$(count bench_parser "$s" vterm)
    printf '%-10s %-16s %10s %10s %10s %9s\n' parser "$s" "$a" "$b" - "$(ratio "$a" "$b")"
done
