#!/bin/bash
# Formats the C and C++ sources with clang-format (.clang-format at the top
# and in tools/, gst/, bench/, examples/).
#   scripts/format.sh [FILE...]          formats in place
#   scripts/format.sh --check [FILE...]  changes nothing; names each file
#                                        that differs and exits 1 if any does
# Without FILEs: every tracked source below the code directories.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if ! command -v clang-format >/dev/null; then
  echo "format.sh: clang-format is not installed (scripts/deps.sh clang-format)" >&2
  exit 2
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files -- src tools tests include bench fuzz gst examples |
                       grep -E '\.(c|cc|cpp|h|hpp|inc)$')
fi
if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -P"$(nproc)" -n 16 clang-format -i --style=file
  exit 0
fi
differ=0
for file in "${files[@]}"; do
  if ! clang-format --style=file "$file" | cmp -s - "$file"; then
    echo "$file"
    differ=1
  fi
done
if [ "$differ" -ne 0 ]; then
  echo "format.sh: the files above differ from .clang-format; scripts/format.sh formats them" >&2
fi
exit "$differ"
