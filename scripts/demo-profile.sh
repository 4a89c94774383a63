#!/usr/bin/env bash
# Writes the client's profile for the demo server into DATA/Quillmar/options.ini:
#   demo-profile.sh DATA WS_PORT HTTP_PORT [--demo]
# By default the profile logs straight into the demo server's full operator
# account; its password is written readable here and the client seals it at
# its first start. With --demo it names the demonstration login instead, and
# the client opens its login dialog filled in with it.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 DATA WS_PORT HTTP_PORT [--demo]" >&2
  exit 2
fi
data="$1" ws_port="$2" http_port="$3" mode="${4:-}"
mkdir -p "$data/Quillmar"
chmod 700 "$data/Quillmar"
ini="$data/Quillmar/options.ini"
# A profile that is there already keeps what the client stored in it (sealed
# passwords, refused updates, filters, window places): only the keys below are
# set, as a restart of the client on an operator's machine would find them.
set_keys() {
  python3 - "$ini" "$@" <<'PY'
import sys
path, pairs = sys.argv[1], sys.argv[2:]
try:
    lines = open(path, encoding="utf-8").read().splitlines()
except FileNotFoundError:
    lines = []
for pair in pairs:
    if pair.startswith("-"):
        # "-Section/key" removes that key.
        section, key = pair[1:].split("/", 1)
        if "[%s]" % section in lines:
            start = lines.index("[%s]" % section) + 1
            end = next((i for i in range(start, len(lines)) if lines[i].startswith("[")), len(lines))
            lines[start:end] = [l for l in lines[start:end] if l.split("=", 1)[0] != key]
        continue
    name, value = pair.split("=", 1)
    section, key = name.split("/", 1)
    header = "[%s]" % section
    if header not in lines:
        if lines and lines[-1] != "":
            lines.append("")
        lines += [header, "%s=%s" % (key, value)]
        continue
    start = lines.index(header) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("[")), len(lines))
    for i in range(start, end):
        if lines[i].split("=", 1)[0] == key:
            lines[i] = "%s=%s" % (key, value)
            break
    else:
        while end > start and lines[end - 1] == "":
            end -= 1
        lines.insert(end, "%s=%s" % (key, value))
open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
PY
}
if [ "$mode" = "--demo" ]; then
  account=("General/user=tovik" "-General/pass")
else
  account=("General/user=operator" "General/pass=operator")
fi
set_keys "General/Server=127.0.0.1:$ws_port|unsecure" "${account[@]}" "General/database=s0" \
  "Map/Url=http://127.0.0.1:$http_port/index.html"
chmod 600 "$ini"
