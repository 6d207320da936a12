#!/bin/bash
# The end of a play: every frame a kxctl player hands to the board reaches a
# recorder in another process on the cabled input (card 0 jack 0 feeds card 1
# jack 1), however few frames there are. Real board time, since the two
# processes share the board through its state file.
set -u
KXCTL="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
frame_bytes=$((720 * 576 * 2)) # 8-bit 4:2:2

# numbered FILE N: N frames, frame k all bytes 16 + 8k.
numbered() {
  local k
  : >"$1"
  for ((k = 0; k < $2; ++k)); do
    head -c "$frame_bytes" /dev/zero | tr '\0' "\\$(printf %03o $((16 + 8 * k)))" >>"$1"
  done
}

# The numbers of the recorded frames that are a played frame throughout; a
# frame the output showed again when nothing followed counts once.
arrived() {
  local size frames i first last
  size="$(stat -c %s "$1")"
  frames=$((size / frame_bytes))
  for ((i = 0; i < frames; ++i)); do
    first="$(od -An -tu1 -j $((i * frame_bytes)) -N1 "$1" | tr -d ' ')"
    last="$(od -An -tu1 -j $(((i + 1) * frame_bytes - 1)) -N1 "$1" | tr -d ' ')"
    if [ "$first" = "$last" ] && [ $((first % 8)) -eq 0 ] && [ "$first" -ge 16 ]; then
      echo $(((first - 16) / 8))
    fi
  done | uniq | tr '\n' ' '
}

# run NAME MODE N RECORDED FAMILY PLAYER...: records RECORDED frames on card 1
# with FAMILY's recorder while the player plays N numbered frames on card 0
# (FILE in its arguments: a file of them, or of N + 2 with "--frames N"), and
# checks each arrived once, in order. Each run has a board of its own; they
# run one after the other, so that no recorder is starved of the processor.
run() {
  local name="$1" mode="$2" n="$3" recorded="$4" family="$5"
  shift 5
  local dir="$work/$name"
  mkdir -p "$dir"
  export ZAQ_VIRTUAL="state=$dir/board.state,cards=2,cable=0:0>1:1"
  "$KXCTL" option set videomode "$mode" >/dev/null &&
    "$KXCTL" --setup PCI,card=1 option set videomode "$mode" >/dev/null || {
    echo "FAIL: $name: cannot set the video mode"
    failures=$((failures + 1))
    return
  }
  local args=("${@//FILE/$dir/play.raw}")
  numbered "$dir/play.raw" $((n + ($# > 3 ? 2 : 0)))
  "$KXCTL" --setup PCI,card=1 "$family" record "$dir/recorded.raw" --frames "$recorded" >"$dir/recorder.log" 2>&1 &
  local recorder=$!
  sleep 0.3 # the recorder is running
  local output
  output="$("$KXCTL" "${args[@]}" 2>&1)" || {
    echo "FAIL: $name: kxctl $* failed: $output"
    failures=$((failures + 1))
  }
  wait "$recorder" || {
    echo "FAIL: $name: the recorder failed: $(cat "$dir/recorder.log")"
    failures=$((failures + 1))
  }
  local want got
  want="$(seq -s ' ' 0 $((n - 1))) "
  got="$(arrived "$dir/recorded.raw")"
  if [ "$got" != "$want" ]; then
    echo "FAIL: $name: of $n frames played, these arrived: $got"
    failures=$((failures + 1))
  fi
  [ "$failures" -eq 0 ]
}

# PAL (two fields a frame) and 50p; the recorders run well past the play.
runs=(
  "fifo-pal-1 0 1 50 fifo fifo play FILE"
  "fifo-pal-2 0 2 50 fifo fifo play FILE"
  "fifo-pal-frames-2 0 2 50 fifo fifo play FILE --frames 2"
  "fifo-50p-frames-20 17 20 150 fifo fifo play FILE --frames 20"
  "fifo-pal-20 0 20 75 fifo fifo play FILE"
  "fifo-50p-1 17 1 100 fifo fifo play FILE"
  "fifo-50p-20 17 20 150 fifo fifo play FILE"
  "queue-pal-2 0 2 50 queue queue play FILE"
  "queue-50p-20 17 20 150 queue queue play FILE"
  "direct-pal-1 0 1 50 direct direct display FILE"
  "direct-pal-2 0 2 50 direct direct display FILE"
  "direct-50p-20 17 20 150 direct direct display FILE"
)
status=0
for args in "${runs[@]}"; do
  # shellcheck disable=SC2086
  run $args || status=1
done
exit "$status"
