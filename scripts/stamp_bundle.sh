#!/usr/bin/env bash
# Records the package format in a built kelvora program, for the `bundle_type`
# command: stamp_bundle.sh <program> <deb|rpm|appimage|msi|nsis>. The program's
# 16-byte `.kelvora_bundle` section is rewritten in place.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 <program> <format>" >&2; exit 2; }
program=$1
format=$2
case "$format" in
  deb|rpm|appimage|msi|nsis) ;;
  *) echo "unknown package format: $format" >&2; exit 2 ;;
esac
size=$(objdump -h "$program" | awk '$2 == ".kelvora_bundle" { print $3 }')
[ -n "$size" ] && [ $((16#$size)) -eq 16 ] || { echo "$program has no 16-byte .kelvora_bundle section" >&2; exit 1; }
record=$(mktemp)
trap 'rm -f "$record"' EXIT
printf '%s' "$format" >"$record"
truncate -s 16 "$record"
objcopy --update-section ".kelvora_bundle=$record" "$program"
