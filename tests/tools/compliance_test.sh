#!/bin/bash
# kx-compliance as an integrator runs it: compliance_test.sh STATUS PATTERN...
# -- TOOL ARGS...: the tool must exit with STATUS and print a line matching
# every PATTERN (extended regular expressions).
set -u
status="$1"
shift
patterns=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  patterns+=("$1")
  shift
done
shift
output="$("$@" 2>&1)"
got=$?
failed=0
if [ "$got" -ne "$status" ]; then
  echo "FAIL: exit status $got, want $status"
  failed=1
fi
for pattern in "${patterns[@]}"; do
  if ! grep -qE -- "$pattern" <<<"$output"; then
    echo "FAIL: no line matches: $pattern"
    failed=1
  fi
done
echo "$output"
exit "$failed"
