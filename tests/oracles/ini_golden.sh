#!/bin/sh
# Golden files for the configuration file syntax, made with git's own config reader.
#
# For every src/config/testdata/ini/NAME.ini it writes NAME.golden: the output of
# `git config -f NAME.ini --null --list` (records ended by NUL, "name" or "name LF value"), or, when
# git refuses the file, one line "error line N" with the line git names. The C++ tests read these
# files; CI never runs this script. The corpus uses only names git accepts (no "_").
set -eu
dir=$(cd "$(dirname "$0")/../../src/config/testdata/ini" && pwd)
for f in "$dir"/*.ini; do
  out="${f%.ini}.golden"
  if git config -f "$f" --no-includes --null --list >"$out.tmp" 2>"$out.err"; then
    mv "$out.tmp" "$out"
  else
    line=$(sed -n 's/.*bad config line \([0-9]*\).*/\1/p' "$out.err")
    [ -n "$line" ] || { cat "$out.err" >&2; exit 1; }
    printf 'error line %s\n' "$line" >"$out"
    rm -f "$out.tmp"
  fi
  rm -f "$out.err"
done
