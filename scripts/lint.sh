#!/usr/bin/env bash
# Style that is declared is enforced: clang-format over every C++ file of the tree,
# clang-tidy (the root .clang-tidy) over the project's own sources. Needs the asan
# build's compile_commands.json (scripts/test.sh builds it first).
#   lint.sh          both
#   lint.sh format   clang-format only (seconds)
#   lint.sh tidy     clang-tidy only (minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}

if [ "$what" != tidy ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!:tests/data/**')
  echo "== clang-format (${#files[@]} files)"
  clang-format --dry-run -Werror "${files[@]}"
fi
[ "$what" != format ] || exit 0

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
