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
{
  echo "[General]"
  echo "Server=127.0.0.1:$ws_port|unsecure"
  if [ "$mode" = "--demo" ]; then
    echo "user=tovik"
  else
    echo "user=operator"
    echo "pass=operator"
  fi
  echo "database=s0"
  echo
  echo "[Map]"
  echo "Url=http://127.0.0.1:$http_port/index.html"
} >"$ini"
chmod 600 "$ini"
