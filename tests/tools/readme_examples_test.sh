#!/bin/bash
# The README's kxctl examples, run as written: every line of each sh block
# that runs ./build/kxctl, in a scratch directory where ./build is the build
# tree and share/ the checkout's, on a board of the block's own (state= is
# added to each ZAQ_VIRTUAL the lines set, and set for those that set none).
set -u
SOURCE="$1"
BUILD="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# The sh blocks of the README that run kxctl, as blocks separated by a line
# "#block".
blocks() {
  awk '/^```sh$/ { on = 1; text = ""; next }
       /^```$/ && on { on = 0; if (text ~ /\.\/build\/kxctl/) printf "%s#block\n", text; next }
       on { text = text $0 "\n" }' "$SOURCE/README.md"
}

block=0
lines=()
run_block() {
  block=$((block + 1))
  local dir="$work/$block"
  mkdir -p "$dir"
  ln -s "$BUILD" "$dir/build"
  ln -s "$SOURCE/share" "$dir/share"
  local state="$dir/board.state" line
  {
    echo "export ZAQ_VIRTUAL=state=$state"
    echo "failures=0"
    for line in "${lines[@]}"; do
      # The line stands alone, so that its comment ends with it.
      printf 'if ! {\n%s\n} </dev/null >>log 2>&1; then\n' "${line//ZAQ_VIRTUAL=/ZAQ_VIRTUAL=state=$state,}"
      printf '  echo "FAIL: %s"; tail -5 log; failures=$((failures + 1))\nfi\n' "${line//\"/\\\"}"
    done
    echo 'exit "$failures"'
  } >"$dir/run.sh"
  (cd "$dir" && bash run.sh) || failures=$((failures + 1))
}

while IFS= read -r line; do
  if [ "$line" = "#block" ]; then
    run_block
    lines=()
  elif [ -n "$line" ]; then
    lines+=("$line")
  fi
done < <(blocks)

if [ "$block" -lt 2 ]; then
  echo "FAIL: found $block README blocks of kxctl examples, want the two"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "the README's kxctl examples ran"
exit $((failures != 0))
