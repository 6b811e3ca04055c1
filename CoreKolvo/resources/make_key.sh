#!/bin/sh
# Creates the key pair of a new server, "id_rsa_<slug>" and "id_rsa_<slug>.pub", in the key
# folder. The pair is ed25519 whatever the name says: libssh2 1.10 signs RSA keys only with
# SHA-1, which current OpenSSH servers refuse. Prints nothing on success; prints why and exits
# non-zero on failure. An existing key is kept.
slug=$1
case $slug in
'' | */* | .* | -*)
    echo "make_key: unusable server slug '$slug'"
    exit 2
    ;;
esac
keys=${KOLVO_KEYS_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Kolvo/Keys}
if ! mkdir -p "$keys" || ! chmod 700 "$keys"; then
    echo "make_key: cannot create $keys"
    exit 1
fi
key=$keys/id_rsa_$slug
[ -e "$key" ] && exit 0
if ! out=$(ssh-keygen -q -t ed25519 -N '' -C "kolvo-$slug" -f "$key" </dev/null 2>&1); then
    echo "make_key: ssh-keygen failed: $out"
    exit 1
fi
if [ ! -f "$key" ] || [ ! -f "$key.pub" ]; then
    echo "make_key: ssh-keygen wrote no key pair"
    exit 1
fi
exit 0
