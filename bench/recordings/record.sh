#!/bin/sh
# Records the programs of record.py once, as a throwaway user with a fresh home, on a host named
# kolvo-rec that sees only its own processes, so the recordings hold no details of the machine
# they were made on. Needs root and the programs (installed for recording only, not by
# scripts/setup): vim less man-db htop tmux git zsh g++.
# Usage: bench/recordings/record.sh [scene...]   (writes bench/recordings/<scene>-<cols>x<rows>.bin)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
user=kolvo
home=/home/$user

cleanup() { userdel -r "$user" 2>/dev/null || true; }
trap cleanup EXIT
cleanup
useradd --create-home --home-dir "$home" --shell /usr/bin/zsh "$user"

mkdir -p "$home/src"
cp "$repo/CoreKolvo/terminal/TerminalPrint.cpp" "$home/src/"
git clone -q "$repo" "$home/repo"
cat > "$home/.zshrc" <<'RC'
autoload -U compinit colors && compinit && colors
zstyle ':completion:*' menu select
zstyle ':completion:*' list-colors ''
PROMPT='%F{green}%n@%m%f:%F{blue}%~%f%# '
alias ls='ls --color=auto'
RC
cat > "$home/bad.cpp" <<'SRC'
#include <map>
#include <string>
#include <vector>
#include <algorithm>

struct Point { int x, y; };

template <class T> T largest(const std::vector<T>& v) { return *std::max_element(v.begin(), v.end()); }

int main()
{
    std::map<Point, std::string> names;
    names[Point{1, 2}] = "a";
    std::vector<Point> points{{1, 2}, {3, 4}};
    auto p = largest(points);
    std::string s = 42;
    int n = "text";
    undeclared(n);
    std::sort(names.begin(), names.end());
    return p.z;
}
SRC
# htop's meters without the machine's processor count and memory size.
mkdir -p "$home/.config/htop"
cat > "$home/.config/htop/htoprc" <<'RC'
column_meters_0=Tasks LoadAverage
column_meter_modes_0=2 2
column_meters_1=Uptime Clock
column_meter_modes_1=2 2
RC
chown -R "$user:$user" "$home"

out=$(mktemp -d)
cd "$out"
unshare --uts --pid --fork --mount --mount-proc \
    sh -c "hostname kolvo-rec && exec /usr/bin/python3 - '$user' '$home' . $*" < "$here/record.py"
cd "$here"
mv "$out"/*.bin "$here/"
rmdir "$out"
