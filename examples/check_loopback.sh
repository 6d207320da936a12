#!/bin/sh
# fifo_play on card 0 feeds fifo_capture on card 1 through the loopback
# cable, as two processes on one board in real time: every one of the
# frames played arrives, in order, with its timecode.
#   check_loopback.sh FIFO_PLAY FIFO_CAPTURE WORKDIR FRAMES
set -eu
play=$1 capture=$2 work=$3 frames=$4
mkdir -p "$work"
rm -f "$work/loopback.state" "$work/loopback.state.memory"
export ZAQ_VIRTUAL="cards=2,cable=0:0>1:1,state=$work/loopback.state"
head -c $((frames * 829440)) /dev/zero >"$work/loopback.raw" # PAL frames, 8 bits
# The recorder runs first and long enough to see the whole play go by.
TARVEX=PCI,card=1 "$capture" "$work/recorded.raw" "$work/recorded.audio" $((frames + 50)) >"$work/recorded.txt" &
recorder=$!
sleep 0.5
TARVEX=PCI,card=0 "$play" "$work/loopback.raw" 10:00:00:00 0
wait $recorder
# The timecodes 10:00:00:00 ... in the order they arrived.
arrived=$(grep -o 'timecode 10:00:00:[0-9][0-9]' "$work/recorded.txt" | cut -c19- | tr '\n' ' ')
want=$(seq -s ' ' -f '%02g' 0 $((frames - 1)))
if [ "$arrived" != "$want " ]; then
  echo "of $frames frames played, these arrived: $arrived" >&2
  exit 1
fi
echo "all $frames frames arrived"
