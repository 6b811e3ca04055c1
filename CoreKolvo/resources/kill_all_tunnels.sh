#!/bin/sh
# Stops every tunnel an earlier run of the program left behind: the current user's ssh processes
# that forward a local port to the agent's WebSocket port with the tunnel's host-key option.
# KOLVO_TUNNEL_SCOPE, when set, narrows this to tunnels whose command line contains that text
# (the tests set it, so they stop only their own tunnels).
ps -ww -u "$(id -u)" -o pid= -o args= | while read -r pid args; do
    case $args in
    *ssh*" -L "*":127.0.0.1:26510 "*StrictHostKeyChecking=accept-new*) ;;
    *) continue ;;
    esac
    if [ -n "$KOLVO_TUNNEL_SCOPE" ]; then
        case $args in
        *"$KOLVO_TUNNEL_SCOPE"*) ;;
        *) continue ;;
        esac
    fi
    kill "$pid" 2>/dev/null
done
exit 0
