#!/usr/bin/env bash
# The page authors' reference is written from the permission catalogue and the
# descriptions in docs/page-api/; this checks that the committed one is current and
# that the TypeScript declarations type-check against the example page.
#   docs.sh          check (needs the asan build's page_api_doc)
#   docs.sh write    rewrite docs/page-api.md
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-check}
tool=${KELVORA_PAGE_API_DOC:-build/asan/src/page_api_doc}

if [ "$what" = write ]; then
  ASAN_OPTIONS=detect_leaks=0 "$tool" docs/page-api docs/page-api.md docs/page-api.d.ts
  exit 0
fi

echo "== page reference"
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
ASAN_OPTIONS=detect_leaks=0 "$tool" docs/page-api "$fresh" docs/page-api.d.ts
if ! diff -u docs/page-api.md "$fresh"; then
  echo "docs/page-api.md is not current: run 'bash scripts/docs.sh write' and commit it" >&2
  exit 1
fi

echo "== TypeScript declarations"
if [ ! -x tools/ts/node_modules/.bin/tsc ]; then
  (cd tools/ts && npm ci --no-audit --no-fund --silent)
fi
tools/ts/node_modules/.bin/tsc --noEmit -p tools/ts/tsconfig.json
