#!/bin/sh
# Prints four free local TCP ports, one per line, in the order the tunnel uses them: WebSocket,
# REST, unprivileged WebSocket, unprivileged REST. A port counts as free when no socket in
# /proc/net/tcp or tcp6 uses it. Ports are drawn at random above the range the kernel hands out
# for outgoing connections, so tunnels started at the same moment rarely pick the same one.
# mawk gives one sequence for every seed of 2^31 or more, so the seed stays below that.
seed=$(( $(od -An -N4 -tu4 /dev/urandom | tr -d ' \n') % 2147483648 ))
range=$(cat /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null)
cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk -v seed="$seed" -v range="$range" '
function hex(s,    i, n) {
    n = 0
    for (i = 1; i <= length(s); i++)
        n = n * 16 + index("0123456789ABCDEF", toupper(substr(s, i, 1))) - 1
    return n
}
$2 ~ /:/ { split($2, a, ":"); used[hex(a[2])] = 1 }
END {
    low = 49152; high = 65535
    if (split(range, r) == 2 && r[2] + 1000 < high) low = r[2] + 1
    srand(seed)
    found = 0
    for (tries = 0; found < 4 && tries < 100000; tries++) {
        p = low + int(rand() * (high - low + 1))
        if (p in used) continue
        used[p] = 1
        print p
        found++
    }
    exit found < 4
}'
