#!/bin/sh
# Instructions per byte of feeding 1 MiB once, counted by callgrind over the feeding call only
# (stream generation and set-up excluded), for our terminal and parser and for the peer.
# Usage: bench/callgrind.sh [build-dir] [stream...]
set -eu
build=${1:-build/default}
[ $# -gt 0 ] && shift
streams=${*:-ascii sgr tui region cjk}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() { # program stream side
    file="$out/$1.$2.$3"
    flag=""
    [ "$3" = vterm ] && flag=--peer
    log=$(valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect='*kolvoFeedOnce*' \
        "$build/bench/$1" --feed-once "$2" $flag 2>/dev/null)
    bytes=$(echo "$log" | sed -n 's/^fed \([0-9]*\) bytes.*/\1/p')
    ir=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$file")
    [ -n "$ir" ] || ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$file")
    echo "$ir $bytes" | awk '{ printf "%.2f", $1 / $2 }'
}

printf '%-10s %-8s %12s %12s %9s\n' program stream ours vterm ratio
for s in $streams; do
    a=$(count bench_terminal "$s" ours)
    b=$(count bench_terminal "$s" vterm)
    printf '%-10s %-8s %12s %12s %8.2fx\n' terminal "$s" "$a" "$b" "$(echo "$a $b" | awk '{ print $2 / $1 }')"
done
for s in ascii sgr cjk; do
    a=$(count bench_parser "$s" ours)
    b=$(count bench_parser "$s" vterm)
    printf '%-10s %-8s %12s %12s %8.2fx\n' parser "$s" "$a" "$b" "$(echo "$a $b" | awk '{ print $2 / $1 }')"
done
