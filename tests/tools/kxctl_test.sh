#!/bin/bash
# kxctl as a user runs it, against a private virtual board.
set -u
KXCTL="$1"
SAMPLE="$2"
export ZAQ_VIRTUAL=state=none
failures=0

expect() { # expect STATUS PATTERN -- ARGS...
  local status="$1" pattern="$2"
  shift 3
  local output
  output="$("$KXCTL" "$@" 2>&1)"
  local got=$?
  if [ "$got" -ne "$status" ] || ! grep -qE -- "$pattern" <<<"$output"; then
    echo "FAIL: kxctl $* -> status $got (want $status), output:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

expect 0 "^usage: kxctl" -- --help
# Every command describes itself, as COMMAND --help and as help COMMAND,
# on standard output, without opening a file named --help.
for command in fifo queue direct certify certify-checksum frame render vtr record option asc2tc; do
  expect 0 "^usage: kxctl \\[--setup SETUP\\] $command " -- "$command" --help
  expect 0 "^usage: kxctl \\[--setup SETUP\\] $command " -- help "$command"
done
expect 0 "Ctrl-C ends the stream cleanly" -- help queue
expect 2 "unknown command nope" -- help nope
expect 0 "^kxctl \\(zaqoem\\) 4\\.3\\.5\\.17$" -- --version
expect 2 "--setup needs a setup string" -- --setup
# Every line of the help fits 80 columns.
if "$KXCTL" --help | awk 'length > 80 { bad = 1 } END { exit !bad }'; then
  echo "FAIL: kxctl --help has lines over 80 columns"
  failures=$((failures + 1))
fi
# A timecode argument is checked, digits and ranges.
for bad in garbage 99:99:99:99 10:00:00 10:60:00:00 24:00:00:00 10:00:00:40 1a:00:00:00 10-00-00-00; do
  expect 2 "asc2tc: $bad is no timecode" -- asc2tc "$bad"
  expect 2 "vtr goto: $bad is no timecode" -- vtr goto "$bad"
  expect 2 "record --tc: $bad is no timecode" -- record --tc "$bad" --frames 5
done
expect 0 "^0x23595939$" -- asc2tc 23:59:59:39
expect 0 "^0x10000000$" -- asc2tc 10:00:00.00
expect 0 "device type: +0" -- info
expect 0 "^library: +zaqoem 4\.3\.5\.17" -- info
expect 0 "" -- black
expect 0 "^KX_ERROR_DEVICEINUSE\. The device is in use\.$" -- errortext 161
expect 0 "^Sorry, no error text available\.$" -- errortext 0x7fffffff
expect 2 "errortext takes one error code" -- errortext twelve
expect 2 "unknown command" -- frobnicate
expect 2 "unknown option --bogus" -- --bogus info
expect 2 "no command given" --
expect 1 "open: KX_ERROR_DEVICENOTFOUND" -- --setup PCI,card=5 info
expect 1 "open: KX_ERROR_KXOPENSTRING" -- --setup XYZ info
expect 0 "KX_OPTION_SYNCMODE = 0" -- option get KX_OPTION_SYNCMODE
expect 2 "unknown option NOPE" -- option get NOPE
# Options and queries by the constant's name or by its name without the
# family's prefix, in any case.
expect 0 "^KX_OPTION_AUDIOCHANNELS = " -- option get audiochannels
expect 0 "^KX_OPTION_SYNCMODE = 0" -- option get kx_option_SyncMode
expect 0 "^KX_QUERY_SERIALNUMBER = " -- query serialnumber
expect 0 "^KX_QUERY_RASTER_XSIZE = 720" -- query Raster_XSize
expect 0 "^KX_QUERY_AUDIOCHANNELS = " -- query AUDIOCHANNELS
expect 2 "unknown option OPTION_SYNCMODE" -- option get OPTION_SYNCMODE
expect 2 "unknown query audiochannel" -- query audiochannel
expect 0 "KX_QUERY_RASTER_XSIZE = 720" -- query KX_QUERY_RASTER_XSIZE
expect 1 "KX_ERROR_NOTIMPLEMENTED" -- query 200
expect 0 "^01:02:03:04" -- tc2asc 0x01020304
expect 0 "^0x10000000" -- asc2tc 10:00:00:00
expect 0 "out0" -- jack list
expect 0 "raster: +720 x 576" -- status
expect 0 "verdict" -- version
expect 0 "certified: +yes" -- certify "$SAMPLE"
expect 0 "^CHECKSUM" -- certify-checksum "$SAMPLE"
expect 0 "^online: +yes" -- vtr info
expect 0 "^74 04 00 00 00 00$" -- vtr raw "61 0c 01"
expect 2 "raw takes the bytes of one command" -- vtr raw "61 0c"
expect 0 "^10 01 11$" -- rs422 0 "20 01 21"
expect 0 "^\(no answer\)$" -- rs422 1 "20 01 21"
expect 2 "vtr goto: 10:00:00:99 is no timecode" -- vtr goto 10:00:00:99
ZAQ_VIRTUAL=state=none,clock=fast expect 0 "done +tape 10:00:03:00 +frames 50/50" -- record --tc 10:00:00:00 --frames 50
ZAQ_VIRTUAL=state=none,clock=fast expect 0 "done +tape 01:00:02:00" -- display --tc 01:00:00:00 --frames 25
ZAQ_VIRTUAL=state=none,vtr=none expect 1 "KX_ERROR_VTR_OFFLINE" -- vtr play
ZAQ_VIRTUAL=state=none,cards=2 expect 0 "" -- --setup PCI,card=1 black
ZAQ_VIRTUAL=colour=blue expect 1 "ZAQ_VIRTUAL: unknown key 'colour'" -- info
expect 0 "out 0: frames [0-9]+  drop .* buf [0-9]+/[0-9]+ .*\\| in 1: frames 20  drop 0 " -- fifo loop --frames 20
ZAQ_VIRTUAL=state=none,clock=fast expect 0 '^\{"elapsed":[0-9.]+,"output":\{"jack":0,"frames":[0-9]+,"dropped":0,.*"input":\{"jack":1,"frames":30,' -- fifo loop --frames 30 --json
expect 0 "^jack 1 \(input\): 32 buffers, 720x576, 2 fields, 8-bit" -- fifo info 1
expect 0 '"video_bytes":5529600,' -- fifo info 0 --mode 0x0200003a --json
expect 1 "fifo info: KX_ERROR_JACK_INVALID" -- fifo info 9
expect 2 "fifo info needs a JACK" -- fifo info
expect 2 "unknown fifo action" -- fifo rewind
expect 2 "unknown fifo option --speed" -- fifo loop --speed 2
expect 1 "fifo output: KX_ERROR_JACK_INVALID" -- fifo play pattern --jack 1 --frames 2
recorded="$(mktemp)"
ZAQ_VIRTUAL=state=none,clock=fast expect 0 "in 1: frames 3 " -- fifo record "$recorded" --frames 3
if [ "$(stat -c %s "$recorded")" -ne $((3 * 720 * 576 * 2)) ]; then
  echo "FAIL: kxctl fifo record wrote $(stat -c %s "$recorded") bytes, want 3 PAL frames"
  failures=$((failures + 1))
fi
ZAQ_VIRTUAL=state=none,clock=fast expect 0 "out 0: frames 3  drop 0 " -- fifo play "$recorded"
rm -f "$recorded"

# Frames of the store and captures, on a board kept in a file from one call
# to the next.
work="$(mktemp -d)"
board="state=$work/board.state"
ZAQ_VIRTUAL=$board expect 0 "" -- frame put 0 pattern
ZAQ_VIRTUAL=$board expect 0 "" -- frame get 0 "$work/bars.png"
ZAQ_VIRTUAL=$board expect 0 "" -- frame get 0 "$work/bars.raw"
ZAQ_VIRTUAL=$board expect 0 "" -- frame get 0 "$work/bars10.raw" --packing 5
ZAQ_VIRTUAL=$board expect 0 "" -- frame put 1 "$work/bars10.raw" --packing 5
ZAQ_VIRTUAL=$board expect 0 "" -- frame get 1 "$work/again.raw"
ZAQ_VIRTUAL=$board expect 0 "" -- colorbar
ZAQ_VIRTUAL=$board expect 0 "" -- capture "$work/capture.png"
ZAQ_VIRTUAL=$board expect 0 "" -- frame put 2 "$work/capture.png"
ZAQ_VIRTUAL=$board expect 0 "" -- frame get 2 "$work/capture.raw"
ZAQ_VIRTUAL=$board expect 1 "frame put: KX_ERROR_FRAME_NOACCESS" -- frame put 100000 pattern
ZAQ_VIRTUAL=$board expect 1 "holds 3 bytes, a frame 829440" -- frame put 0 <(printf abc)
ZAQ_VIRTUAL=$board expect 2 "not a data size 0-11" -- frame get 0 "$work/x.raw" --packing 12
ZAQ_VIRTUAL=$board expect 2 "capture takes one FILE.png" -- capture "$work/capture.raw"
check() { # check WHAT CONDITION...
  if ! "${@:2}"; then
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}
luma() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
falling_bars() { # the luma at the middle of each of eight bars falls from left to right
  local previous=256 bar value
  for bar in 0 1 2 3 4 5 6 7; do
    value="$(luma "$1" $((89 + 180 * bar)))"
    [ -n "$value" ] && [ "$value" -lt "$previous" ] || return 1
    previous="$value"
  done
}
check "a picture is written" grep -q PNG <(head -c 8 "$work/bars.png")
check "the frame round-trips through 10 bits" cmp -s "$work/bars.raw" "$work/again.raw"
check "the stored pattern shows bars" falling_bars "$work/bars.raw"
check "the captured colour bars show bars" falling_bars "$work/capture.raw"
expect 0 "^storagexsize +1284$" -- geometry 0x02000023
expect 0 "^linesize +3424$" -- geometry 0x02000023
expect 1 "geometry: KX_ERROR_WRONGMODE" -- geometry 7
# Queues, in fast board time: a pattern or a file of frames played, frames recorded.
QUEUE_TMP="$(mktemp -d)"
trap 'rm -rf "$work" "$QUEUE_TMP"' EXIT
ZAQ_VIRTUAL=state=none,clock=fast expect 0 '^\{"elapsed":[0-9.]+,"output":\{"jack":0,"frames":12,"dropped":0,"repeated":[0-9]+,"late":0,"buffered":0,"buffers":32,"dma_bytes":0,"dma_ns":0,"last_dma_ns":0,"tick":[0-9]+,"timecode":"00:00:00:11"\}\}$' -- queue play pattern --frames 12 --json
ZAQ_VIRTUAL=state=none,clock=fast expect 0 "^frames 3  drop 0  rep 0  late 0  buf 0/32  tc 00:00:00:03$" -- queue record "$QUEUE_TMP/three.raw" --frames 3
# At 50 frames a second a label counts a pair of frames: the last of 45
# frames is label 22, not frame 44 with its tens setting the drop-frame bit.
ZAQ_VIRTUAL=state=none,clock=fast expect 0 '"frames":45,.*"timecode":"00:00:00:22"\}\}$' -- fifo play pattern --frames 45 --mode 17 --json
if [ "$(stat -c %s "$QUEUE_TMP/three.raw" 2>/dev/null)" != "$((3 * 720 * 576 * 2))" ]; then
  echo "FAIL: kxctl queue record wrote $(stat -c %s "$QUEUE_TMP/three.raw" 2>/dev/null) bytes"
  failures=$((failures + 1))
fi
ZAQ_VIRTUAL=state=none,clock=fast expect 0 '"frames":3,' -- queue play "$QUEUE_TMP/three.raw" --json
ZAQ_VIRTUAL=state=none,clock=fast,drop_output=2 expect 0 "^frames 4  drop 2 " -- queue play pattern --frames 4
expect 1 "queue play: cannot read" -- queue play "$QUEUE_TMP/missing.raw"
expect 2 "queue takes an action" -- queue play
expect 2 "unknown queue action" -- queue rewind x
expect 2 "bad frame count" -- queue record x --frames -3

# Ctrl-C ends every streaming command the same way: the stream ends, the
# final status line is printed, the exit status is 0 (real board time, so
# the run is still going when the interrupt comes).
for run in "queue play pattern --frames 100000" "queue record $QUEUE_TMP/int.raw --frames 100000" \
  "direct display pattern --frames 100000" "direct record $QUEUE_TMP/int.raw --frames 100000" \
  "fifo play pattern" "fifo loop"; do
  # shellcheck disable=SC2086
  output="$(timeout --preserve-status -s INT 1 "$KXCTL" $run 2>&1)"
  got=$?
  if [ "$got" -ne 0 ] || ! tail -1 <<<"$output" | grep -qE "frames [1-9][0-9]*  drop "; then
    echo "FAIL: kxctl $run interrupted -> status $got (want 0 and a final status line), output:"
    echo "$output"
    failures=$((failures + 1))
  fi
done

# Lists of every option and query with its value.
expect 0 "^KX_OPTION_SYNCMODE +0 \\(0x00000000\\)$" -- option list
expect 0 "^KX_QUERY_RASTER_XSIZE +720 " -- query list
# Back to known ground, on a board whose state lasts between processes:
# faults cleared, the card reset to its power-on options.
ground="$QUEUE_TMP/ground.state"
ZAQ_VIRTUAL=state=$ground,clock=fast expect 0 "" -- fault set drop_output=2
ZAQ_VIRTUAL=state=$ground,clock=fast expect 0 "^frames 4  drop 2 " -- queue play pattern --frames 4
ZAQ_VIRTUAL=state=$ground,clock=fast expect 0 "" -- fault clear
ZAQ_VIRTUAL=state=$ground,clock=fast expect 0 "^frames 4  drop 0 " -- queue play pattern --frames 4
ZAQ_VIRTUAL=state=$ground expect 0 "" -- option set syncmode 2
ZAQ_VIRTUAL=state=$ground expect 0 "" -- reset
ZAQ_VIRTUAL=state=$ground expect 0 "^KX_OPTION_SYNCMODE = 0 " -- option get syncmode
expect 2 "fault set: drop_output is no NAME=VALUE" -- fault set drop_output
expect 2 "fault takes set NAME=VALUE, clear or list" -- fault

# Direct API: frames displayed on jack 0 and recorded on jack 1.
ZAQ_VIRTUAL=state=none,clock=fast expect 0 '^\{"elapsed":[0-9.]+,"output":\{"jack":0,"frames":5,"dropped":0,' -- direct display pattern --frames 5 --json
ZAQ_VIRTUAL=state=none,clock=fast,drop_output=2 expect 0 "^frames 4  drop 2 " -- direct display pattern --frames 4
ZAQ_VIRTUAL=state=none,clock=fast expect 0 "^frames 3  drop 0 " -- direct record "$QUEUE_TMP/direct.raw" --frames 3
ZAQ_VIRTUAL=state=none,clock=fast expect 0 '"frames":3,' -- direct display "$QUEUE_TMP/direct.raw" --json
# One raw layout for every family: direct files hold the picture lines only,
# as fifo writes them (PAL 8-bit, 1080i 10-bit, 1035i with its short field 1).
sizes="$QUEUE_TMP/sizes.state"
for mode in 0 0x0200001d 0x21; do
  ZAQ_VIRTUAL=state=$sizes expect 0 "" -- mode "$mode"
  for family in fifo direct; do
    ZAQ_VIRTUAL=state=$sizes,clock=fast expect 0 "frames 2 " -- "$family" record "$QUEUE_TMP/$family.raw" --frames 2
  done
  if [ "$(stat -c %s "$QUEUE_TMP/direct.raw")" != "$(stat -c %s "$QUEUE_TMP/fifo.raw")" ]; then
    echo "FAIL: mode $mode: direct record wrote $(stat -c %s "$QUEUE_TMP/direct.raw") bytes, fifo record $(stat -c %s "$QUEUE_TMP/fifo.raw")"
    failures=$((failures + 1))
  fi
  ZAQ_VIRTUAL=state=$sizes,clock=fast expect 0 '"frames":2,' -- direct display "$QUEUE_TMP/fifo.raw" --json
done
expect 2 "unknown direct action" -- direct rewind x
expect 2 "direct takes an action" -- direct record

# A render job on a raw 8x4 8-bit 4:2:2 image of one grey.
printf '# BT.709 to BT.601, then half the size\nmatrix bt709-to-bt601\nscale 4x2\n' >"$QUEUE_TMP/job.txt"
head -c 64 /dev/zero | tr '\0' '\200' >"$QUEUE_TMP/grey.raw"
expect 0 "" -- render "$QUEUE_TMP/job.txt" "$QUEUE_TMP/grey.raw" "$QUEUE_TMP/out.raw" --size 8x4
if [ "$(od -An -tx1 -v "$QUEUE_TMP/out.raw" | tr -d ' \n')" != "$(printf '80%.0s' $(seq 16))" ]; then
  echo "FAIL: kxctl render changed a grey image: $(od -An -tx1 "$QUEUE_TMP/out.raw")"
  failures=$((failures + 1))
fi
expect 1 "is not a 8x3 image" -- render "$QUEUE_TMP/job.txt" "$QUEUE_TMP/grey.raw" "$QUEUE_TMP/out.raw" --size 8x3
ZAQ_VIRTUAL=state=none,norender=scaler expect 1 "KX_ERROR_WRONG_HARDWARE" -- render "$QUEUE_TMP/job.txt" "$QUEUE_TMP/grey.raw" "$QUEUE_TMP/out.raw" --size 8x4
printf 'blur 3\n' >"$QUEUE_TMP/bad.txt"
expect 2 "bad.txt:1: unknown step blur" -- render "$QUEUE_TMP/bad.txt" "$QUEUE_TMP/grey.raw" "$QUEUE_TMP/out.raw" --size 8x4
# PNG pictures in and out (rgb8).
expect 0 "" -- capture "$QUEUE_TMP/black.png"
printf 'matrix identity\nscale 360x288\n' >"$QUEUE_TMP/half.txt"
expect 0 "" -- render "$QUEUE_TMP/half.txt" "$QUEUE_TMP/black.png" "$QUEUE_TMP/half.png" --size 720x576 --format rgb8
if [ "$(head -c 4 "$QUEUE_TMP/half.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != "89504e47" ]; then
  echo "FAIL: kxctl render wrote no PNG picture"
  failures=$((failures + 1))
fi
expect 1 "the picture is 720 x 576" -- render "$QUEUE_TMP/half.txt" "$QUEUE_TMP/black.png" "$QUEUE_TMP/half.png" --size 8x4 --format rgb8
expect 2 "PNG pictures are rgb8" -- render "$QUEUE_TMP/half.txt" "$QUEUE_TMP/black.png" "$QUEUE_TMP/half.png" --size 720x576
expect 2 "render needs --size" -- render "$QUEUE_TMP/job.txt" "$QUEUE_TMP/grey.raw" "$QUEUE_TMP/out.raw"

# Arguments and files checked, failures named with their cause: each case
# is STATUS PATTERN ARGS... on a fast clock.
frame=$((720 * 576 * 2))
head -c $((24 * frame + frame / 3)) /dev/zero >"$QUEUE_TMP/24.3.raw"
head -c 1000 /dev/zero >"$QUEUE_TMP/short.raw"
: >"$QUEUE_TMP/empty.raw"
cases=(
  "2|record --start 100000 --frames 10: the frame store holds frames 0 to 302|record --tc 10:00:00:00 --frames 10 --start 100000"
  "1|failed +tape .* frames 0/5$|record --tc 10:00:00:00 --frames 5"
  "1|cannot write /dev/full: No space left on device|fifo record /dev/full --frames 3"
  "1|cannot write /dev/full: No space left on device|queue record /dev/full --frames 3"
  "1|cannot write /dev/full: No space left on device|direct record /dev/full --frames 3"
  "1|frame put: $QUEUE_TMP/24.3.raw holds 20183040 bytes, a frame $frame|frame put 0 $QUEUE_TMP/24.3.raw"
  "1|frame get: cannot write /nonexistent/dir/f.png: No such file or directory|frame get 0 /nonexistent/dir/f.png"
  "1|frame get: cannot write /nonexistent/dir/f.raw: No such file or directory|frame get 0 /nonexistent/dir/f.raw"
  "1|render: cannot read /nonexistent.raw: No such file or directory|render $QUEUE_TMP/job.txt /nonexistent.raw $QUEUE_TMP/o.raw --size 8x4"
  "1|render: cannot read /nonexistent.txt: No such file or directory|render /nonexistent.txt $QUEUE_TMP/grey.raw $QUEUE_TMP/o.raw --size 8x4"
)
for family in "fifo play" "queue play" "direct display"; do
  cases+=(
    "1|$family: $QUEUE_TMP/24.3.raw ends 276480 bytes into frame 24; a frame is $frame bytes|$family $QUEUE_TMP/24.3.raw"
    "1|$family: $QUEUE_TMP/short.raw ends 1000 bytes into frame 0; a frame is $frame bytes|$family $QUEUE_TMP/short.raw"
    "1|$family: $QUEUE_TMP/empty.raw holds no frame|$family $QUEUE_TMP/empty.raw"
  )
done
for row in "${cases[@]}"; do
  IFS='|' read -r status pattern args <<<"$row"
  fault=""
  [[ "$pattern" == failed* ]] && fault=",vtr_error=1"
  # shellcheck disable=SC2086
  ZAQ_VIRTUAL=state=none,clock=fast$fault expect "$status" "$pattern" -- $args
done

# --json on every command that reports: one object on one line, parsed as
# JSON, with the members the README lists.
json_cases=(
  'info|^\{"device_type":0,"model":"[^"]+","trace_flags":0,"library":"4\.3\.5\.17","driver":"[0-9.]+","serial_number":[0-9]+,"debug_log":'
  'status|^\{"video_mode":0,"raster":0,"xsize":720,"ysize":576,"framerate_millihz":25000,"fps":25,.*"store_frames":303,.*"vtr":\{"online":true,"timecode":"00:00:00:00",'
  'jack list|^\{"jacks":\[\{"jack":0,"name":"out0","direction":"output","mode":0,"signal":true,"xsize":720,"ysize":576,"fps":25\},\{"jack":1,'
  'version|^\{"modules":\[\{"module":"library","version":"4\.3\.5\.17",.*"verdict":\{"fits":true\}\}$'
  'vtr status|^\{"online":true,"timecode":"00:00:00:00","mode":[0-9]+,"speed":0,"error":0,"status":"'
  'option get syncmode|^\{"name":"KX_OPTION_SYNCMODE","code":[0-9]+,"value":0\}$'
  'query raster_xsize|^\{"name":"KX_QUERY_RASTER_XSIZE","code":[0-9]+,"value":720\}$'
  'option list|^\{"options":\[\{"name":"KX_OPTION_'
  'query list|"name":"KX_QUERY_RASTER_XSIZE","code":[0-9]+,"value":720\}'
  'mode list|^\{"modes":\[\{"mode":0,"name":"PAL","xsize":720,"ysize":576,"fps":25,"fractional":false,"interlaced":true,"segmented":false,"bits":10\},'
  'mode 0x11|^\{"mode":17,"xsize":720,"ysize":576,"fps":50,"interlaced":false\}$'
  'fault list|^\{"faults":\[\{"name":"drop_output","effect":"'
  'geometry 0x02000023|^\{"mode":33554467,"xsize":1280,"ysize":720,.*"linesize":3424,.*"buffersize":2465280\}$'
  "certify $SAMPLE|^\\{\"certified\":true,\"required_driver\":\"4\\.3\\.5\\.17\",\"driver\":\"4\\.3\\.5\\.17\",\"recommended_firmware\":"
  'direct display pattern --frames 3|"output":\{"jack":0,"frames":3,.*"timecode":"00:00:00:02"\}\}$'
)
for row in "${json_cases[@]}"; do
  IFS='|' read -r args pattern <<<"$row"
  # shellcheck disable=SC2086
  ZAQ_VIRTUAL=state=none,clock=fast expect 0 "$pattern" -- $args --json
  # shellcheck disable=SC2086
  if command -v python3 >/dev/null &&
    ! ZAQ_VIRTUAL=state=none,clock=fast "$KXCTL" $args --json | tail -1 | python3 -c 'import json, sys; json.loads(sys.stdin.read())'; then
    echo "FAIL: kxctl $args --json is no JSON"
    failures=$((failures + 1))
  fi
done
expect 2 "vtr play: --json goes with vtr info or status" -- vtr play --json
# The lists a user needs to type a command.
expect 0 "^0x00000011 PAL/50p +720x576 +50p +10$" -- mode list
expect 0 "^0x0000001d SMPTE274/25I +1920x1080 +25i " -- mode list
expect 0 "^vtr_nocue +a locate of the emulated VTR never ends$" -- fault list
# An input shows its signal: the board's pattern generator stands behind an unplugged one.
expect 0 "^1 +in0 +input +0x00000000 +yes +720x576/25$" -- jack list

if [ "$failures" -ne 0 ]; then
  echo "$failures kxctl check(s) failed"
  exit 1
fi
echo "kxctl checks passed"
