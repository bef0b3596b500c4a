#!/usr/bin/env bash
# Style that is declared is enforced: clang-format over every C++ file of the tree,
# the folders' layering over every include, clang-tidy (the root .clang-tidy) over the
# project's own sources. Tidy needs the asan build's compile_commands.json
# (scripts/test.sh builds it first).
#   lint.sh          all three
#   lint.sh format   clang-format only (seconds)
#   lint.sh layers   includes only (under a second)
#   lint.sh tidy     clang-tidy only (minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
case $what in all | format | layers | tidy) ;; *)
  echo "usage: lint.sh [format|layers|tidy]" >&2
  exit 2
  ;;
esac

if [ "$what" = all ] || [ "$what" = format ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!:tests/data/**')
  echo "== clang-format (${#files[@]} files)"
  clang-format --dry-run -Werror "${files[@]}"
fi

# Dependencies point downwards: base, platform, bridge, services, src. The Linux
# implementation in platform/gtk/ sits beside the interfaces and only the composition
# root (src/) reaches it. Desktop toolkit headers belong to platform/gtk/ alone, so
# that bridge/ and services/ stay testable without a display and a second platform is
# a folder of its own. Each place outside platform/gtk/ that may still include them
# is listed with its reason.
os_header_allowed=(
  'platform/gtk/*'              # the Linux implementation
  'tests/unit/gtk_*_test.cpp'   # unit tests of that implementation, against real GLib peers
  'bench/*'                     # the yardsticks are bare GTK and WebKitGTK programs
  'tests/e2e/kwin_fake_key.c'   # types keys into KWin as a user's keyboard would
  'tests/e2e/wlr_pointer.c'     # moves and clicks a virtual pointer under sway
)
check_layers() {
  local allowed
  allowed=$(printf '%s\n' "${os_header_allowed[@]}")
  git grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' -- \
    '*.c' '*.cpp' '*.h' ':!:tests/data/**' |
    awk -v allowed="$allowed" '
      function layer(path) {
        if (path ~ /^platform\/gtk\//) return "platform/gtk"
        if (path ~ /^(base|platform|bridge|services|src)\//) return substr(path, 1, index(path, "/") - 1)
        return ""
      }
      function normalise(path,    n, parts, out, i, k) {
        n = split(path, parts, "/"); k = 0
        for (i = 1; i <= n; i++) {
          if (parts[i] == "." || parts[i] == "") continue
          if (parts[i] == ".." && k > 0) { k--; continue }
          out[++k] = parts[i]
        }
        path = ""
        for (i = 1; i <= k; i++) path = path (i > 1 ? "/" : "") out[i]
        return path
      }
      function os_allowed(path,    i, glob) {
        for (i = 1; i <= nallowed; i++) {
          glob = allowed_globs[i]
          gsub(/\./, "\\.", glob); gsub(/\*/, ".*", glob)
          if (path ~ ("^" glob "$")) return 1
        }
        return 0
      }
      BEGIN {
        nallowed = split(allowed, allowed_globs, "\n")
        rank["base"] = 0; rank["platform"] = 1; rank["platform/gtk"] = 1
        rank["bridge"] = 2; rank["services"] = 3; rank["src"] = 4
        os = "^(gtk|gdk|gdk-pixbuf|gdkx|gio|glib|gobject|gmodule|webkit|webkit2|jsc|JavaScriptCore|libsoup|X11|xcb|xkbcommon|libportal|cairo|pango|atk|wayland)[-./_]"
      }
      {
        file = $0; sub(/:.*/, "", file)
        rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
        text = substr(rest, length(line) + 2)
        quoted = text ~ /include[[:space:]]*"/
        header = text; sub(/^[^<"]*[<"]/, "", header); sub(/[>"].*$/, "", header)
        # A quoted name without a folder may be a file beside the includer.
        named = header; toolkit = header ~ os && (!quoted || header ~ /\//)
        if (quoted && (header !~ /\// || header ~ /^\.\.?\//)) {
          dir = file; sub(/\/[^\/]*$/, "", dir)
          if (dir != file) header = normalise(dir "/" header)
        }
        from = layer(file); to = layer(header)
        if (from != "" && to != "") {
          if (to == "platform/gtk" && from != "platform/gtk" && from != "src")
            problem = "platform/gtk/ is reached only from src/, the composition root"
          else if (rank[to] > rank[from])
            problem = to "/ is above " from "/ (lowest first: base, platform, bridge, services, src)"
          else
            problem = ""
          if (problem != "") { print file ":" line ": includes " named ": " problem; bad++ }
        }
        if (toolkit && !os_allowed(file)) {
          print file ":" line ": includes " named ": desktop toolkit headers belong to platform/gtk/"
          bad++
        }
      }
      END { exit (bad > 0) }'
}
if [ "$what" = all ] || [ "$what" = layers ]; then
  echo "== layers"
  if ! check_layers; then
    echo "includes that break the layering; see docs/architecture.md (Layers)" >&2
    exit 1
  fi
  echo "layers: clean"
fi
[ "$what" = all ] || [ "$what" = tidy ] || exit 0

# clang 16 reads the project's C++23 (libstdc++ 12's <expected> needs the concepts
# level clang 16 implements but does not report); the database is the GCC build's.
mkdir -p build/tidy
sed 's/-std=c++23/-std=c++2b/g' build/asan/compile_commands.json > build/tidy/compile_commands.json
mapfile -t sources < <(git ls-files 'base/*.cpp' 'platform/*.cpp' 'bridge/*.cpp' 'services/*.cpp' 'src/*.cpp')
echo "== clang-tidy (${#sources[@]} files)"
run-clang-tidy-16 -quiet -p build/tidy -j "$(nproc)" \
  -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L \
  -extra-arg=-Wno-builtin-macro-redefined -extra-arg=-Wno-unknown-warning-option \
  "${sources[@]}" >build/tidy/report.txt 2>&1 || true
if [ "$(grep -c '^clang-tidy-16 ' build/tidy/report.txt)" -ne "${#sources[@]}" ]; then
  echo "clang-tidy did not run over every file; see build/tidy/report.txt" >&2
  exit 1
fi
# The findings in the project's own files; the report also holds progress lines.
if grep -E "^$PWD/[^:]+:[0-9]+:[0-9]+: (warning|error):" build/tidy/report.txt | sort -u |
  grep .; then
  echo "clang-tidy found problems; the whole report is build/tidy/report.txt" >&2
  exit 1
fi
echo "clang-tidy: clean"
