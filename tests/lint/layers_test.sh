#!/usr/bin/env bash
# scripts/lint.sh layers on a small tree: a tree that keeps the rules passes, and every
# include that breaks one is named, with nothing else.
#   layers_test.sh <source root>
set -euo pipefail
root=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"
git init -q .
mkdir -p scripts && cp "$root/scripts/lint.sh" scripts/

put() {  # file, include lines...
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "${@:2}" >>"$1"
}
# What the layering allows.
put base/a.h '#include <string>' '#include <glob.h>'
put platform/b.h '#include "base/a.h"'
put platform/gtk/c.h '#include "platform/b.h"'
put platform/gtk/c.cpp '#include "c.h"' '#include <gtk/gtk.h>' '#include <glib-unix.h>'
put bridge/d.h '#include "platform/b.h"' '#include "base/a.h"'
put bridge/d.cpp '#include "d.h"' '#include "./d.h"'
put services/e.h '#include "bridge/d.h"' '#include "platform/b.h"'
put src/f.cpp '#include "platform/gtk/c.h"' '#include "services/e.h"'
put tests/unit/gtk_c_test.cpp '#include <gio/gio.h>' '#include "platform/gtk/c.h"'
put tests/unit/f_test.cpp '#include "src/f.h"'
put bench/yardstick.cpp '#include <webkit2/webkit2.h>' '#include <X11/Xlib.h>'
put tests/e2e/kwin_fake_key.c '#include <wayland-client.h>'
git add -A
out=$(bash scripts/lint.sh layers 2>&1) || {
  echo "a tree that keeps the rules was refused:" >&2
  echo "$out" >&2
  exit 1
}

# Each include that breaks a rule, and what the check says of it.
cases=(
  'base/a.h|#include "bridge/d.h"|bridge/ is above base/'
  'bridge/d.h|#include "services/e.h"|services/ is above bridge/'
  'platform/b.h|#include "src/f.h"|src/ is above platform/'
  'platform/gtk/c.h|#include "../../bridge/d.h"|bridge/ is above platform/gtk/'
  'bridge/g.cpp|#include "platform/gtk/c.h"|platform/gtk/ is reached only from src/'
  'platform/h.h|#include "platform/gtk/c.h"|platform/gtk/ is reached only from src/'
  'services/i.cpp|#include <glib-unix.h>|desktop toolkit headers belong to platform/gtk/'
  'src/j.cpp|#  include <webkit2/webkit2.h>|desktop toolkit headers belong to platform/gtk/'
  'bridge/k.cpp|#include "gio/gio.h"|desktop toolkit headers belong to platform/gtk/'
  'platform/l.h|#include <X11/Xlib.h>|desktop toolkit headers belong to platform/gtk/'
  'tests/support/m.h|#include <libportal/portal.h>|desktop toolkit headers belong to platform/gtk/'
  'tests/unit/n_test.cpp|#include <gtk/gtk.h>|desktop toolkit headers belong to platform/gtk/'
  'tests/e2e/o_tool.c|#include <wayland-client.h>|desktop toolkit headers belong to platform/gtk/'
)
expected=()
for entry in "${cases[@]}"; do
  IFS='|' read -r file include says <<<"$entry"
  put "$file" "$include"
  line=$(wc -l <"$file")
  name=${include#*[<\"]}
  expected+=("$file:$line: includes ${name%[>\"]}: $says")
done
git add -A
if out=$(bash scripts/lint.sh layers 2>&1); then
  echo "includes that break the layering passed:" >&2
  echo "$out" >&2
  exit 1
fi
failed=0
for want in "${expected[@]}"; do
  grep -qF "$want" <<<"$out" || {
    echo "not named: $want" >&2
    failed=1
  }
done
named=$(grep -c ': includes ' <<<"$out")
if [ "$named" -ne "${#expected[@]}" ]; then
  echo "named $named includes, ${#expected[@]} break the rules:" >&2
  echo "$out" >&2
  failed=1
fi
exit "$failed"
