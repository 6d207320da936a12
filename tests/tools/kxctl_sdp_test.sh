#!/bin/bash
# kxctl sdp: the session description of a network output jack, printed and
# written; a jack that sends nothing, and bad arguments, refused.
set -u
KXCTL="$1"
failures=0
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

export ZAQ_VIRTUAL='state=none,net_channels=2,net_send=video/0:0>127.0.0.1:5004+audio/0:0>127.0.0.1:5006'
printed="$("$KXCTL" sdp 0)" || fail "kxctl sdp 0 -> status $?"
for line in '^v=0' '^m=video 5004 RTP/AVP 96' '^a=fmtp:96 sampling=YCbCr-4:2:2; width=720; height=576; exactframerate=25;' \
  '^m=audio 5006 RTP/AVP 97' '^a=rtpmap:97 L24/48000/2' '^a=ptime:1'; do
  grep -qE "$line" <<<"$printed" || fail "kxctl sdp 0 lacks $line:"$'\n'"$printed"
done
grep -q 'smpte291' <<<"$printed" && fail "kxctl sdp 0 describes an ANC stream the jack does not send"
"$KXCTL" sdp 0 "$out/jack0.sdp" || fail "kxctl sdp 0 FILE -> status $?"
[ "$(cat "$out/jack0.sdp")" = "$printed" ] || fail "the written description is not the printed one"

# A multicast group is described with the time-to-live the board sends with.
grep -q '^c=IN IP4 239.1.2.3/1' <<<"$(ZAQ_VIRTUAL='state=none,net_send=video/0:0>239.1.2.3:5004' "$KXCTL" sdp 0)" ||
  fail "kxctl sdp 0 of a multicast sender lacks c=IN IP4 239.1.2.3/1"

message="$("$KXCTL" sdp 2 2>&1)"
[ $? -eq 1 ] && grep -q "jack 2 sends nothing" <<<"$message" || fail "kxctl sdp 2: $message"
for bad in "" "16" "x" "0 a b"; do
  # shellcheck disable=SC2086
  "$KXCTL" sdp $bad >/dev/null 2>&1
  [ $? -eq 2 ] || fail "kxctl sdp $bad is not refused as bad usage"
done
"$KXCTL" sdp 0 /nonexistent/dir/x.sdp 2>/dev/null && fail "kxctl sdp 0 into a missing directory succeeded"
exit $((failures > 0))
