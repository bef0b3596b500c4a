#!/usr/bin/env bash
# The page reference generator against the real descriptions: it reproduces the
# committed reference, and it refuses descriptions that drift from the catalogue.
#   page_api_doc_test.sh <page_api_doc> <source root>
set -euo pipefail
tool=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0

"$tool" "$root/docs/page-api" "$work/page-api.md" "$root/docs/page-api.d.ts"
cmp "$root/docs/page-api.md" "$work/page-api.md" ||
  { echo "docs/page-api.md is not current: run 'bash scripts/docs.sh write'" >&2; exit 1; }

# Each case changes one copy of the descriptions and names the complaint expected.
expect_refusal() {
  local what=$1 expected=$2
  rm -rf "$work/case" && cp -r "$root/docs/page-api" "$work/case"
  cp "$root/docs/page-api.d.ts" "$work/case.d.ts"
  eval "$what"
  if "$tool" "$work/case" "$work/out.md" "$work/case.d.ts" 2>"$work/err"; then
    echo "accepted, though: $what" >&2; exit 1
  fi
  grep -qF -- "$expected" "$work/err" ||
    { echo "for '$what' expected '$expected', got:" >&2; cat "$work/err" >&2; exit 1; }
}

expect_refusal "sed -i 's/^## from_bytes from_path$/## from_bytes/' \$work/case/image.md" \
  '`from_path` has no description'
expect_refusal "printf '\n## decode\n\nNone.\n' >> \$work/case/image.md" \
  '`decode` is not a command of `core:image`'
expect_refusal "printf '\n## size\n\nTwice.\n' >> \$work/case/image.md" '`size` is described twice'
expect_refusal "rm \$work/case/tray.md" 'tray.md is missing'
expect_refusal "echo x > \$work/case/clipboard.md" 'clipboard.md belongs to no key'
expect_refusal "sed -i '/\"plugin:image|size\"/d' \$work/case.d.ts" '`plugin:image|size` is not declared'
expect_refusal "echo '// \"plugin:image|decode\"' >> \$work/case.d.ts" \
  '`plugin:image|decode` is no command of the shell'
echo "page reference generator: all cases pass"
