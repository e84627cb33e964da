#!/bin/sh
# Regenerates src/foundation/text/unicode_tables.cpp from the installed ICU (libicu-dev).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O1 -o "$tmp/generate" "$here/generate.cpp" $(pkg-config --cflags --libs icu-uc)
"$tmp/generate" "$root/src/foundation/text/unicode_tables.cpp"
