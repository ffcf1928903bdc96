#!/usr/bin/env bash
# Starts the real zorvel as `zorvel LEFT.wav RIGHT.cas`: a real tape recording on the left, the
# image zorvel-cas import makes of it on the right with its data block spoiled. With real X input
# it copies the good block across from the recording's side, deletes the bad one and saves; the
# result must be import's image byte for byte. Save As over the recording is refused with a
# message box and leaves the recording as it was; Save As of the recording's side writes the
# same image import writes.
#
# usage: zorvel_e2e_recording.sh ZORVEL_BINARY RECORDINGS_DIR ZORVEL_CAS_BINARY
# Run it on a display of its own (xvfb-run -a); nothing else may take input there.
# With ZORVEL_SCREENSHOT_DIR set, PNGs of the window are left in that folder.
# Exits 0 on success, 77 when the recordings are absent, 1 on any failure or timeout.
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_setup "$1" "$2" dragon32_helloworld_real.wav
zorvel_cas=$(realpath "$3")
[ -x "$zorvel_cas" ] || fail "no zorvel-cas at $3"

# --- the files -------------------------------------------------------------------------------

recording=$scratch/tape.wav
cp "$corpus/dragon32_helloworld_real.wav" "$recording"
imported=$scratch/imported.cas
"$zorvel_cas" import "$recording" -o "$imported" >"$scratch/import.log" 2>&1 ||
  fail "zorvel-cas import failed: $(cat "$scratch/import.log")"

# The image with its data block's checksum spoiled: the block of type 01 and 50 bytes.
damaged=$scratch/tape.cas
cp "$imported" "$damaged"
data_at=$(LC_ALL=C grep -obUaP '\x3c\x01\x32' "$imported" | head -n 1 | cut -d: -f1)
[ -n "$data_at" ] || fail "no data block of 50 bytes in what import wrote"
checksum_at=$((data_at + 3 + 50))
[ "$(byte_at "$damaged" "$checksum_at")" != "00" ] || fail "the checksum is already 00"
put_byte "$damaged" "$checksum_at" 00

# Decoding shows a box when it takes longer than a blink, and while it is up the window takes
# no clicks: wait until no such box has been seen for a second.
decoded() {
  local quiet=0
  while [ "$quiet" -lt 10 ]; do
    if no_visible_window '^Decoding$'; then quiet=$((quiet + 1)); else quiet=0; fi
    sleep 0.1
  done
}

# --- the story -------------------------------------------------------------------------------

app_args=("$recording" "$damaged")
start_app
wait_until "the recording to be decoded" decoded
snap recording_loaded

# Right line 3 is the spoiled data block: copy the recording's good one in front of it and
# delete the spoiled one behind it.
select_line left 3
select_line right 3
click copy_right
select_line right 4
click right_delete
snap recording_merged
save_as right "$scratch/merged.cas"

# Save As onto the recording: the chooser asks nothing, the window refuses with no question.
click left_save
answer_chooser "Save as" "$recording"
wait_until "the refusal" visible_window '^Save As$'
snap recording_refused root
box=$(visible_window '^Save As$')
xdotool mousemove --window "$box" 20 20
xdotool key Return
wait_until "the refusal to close" no_visible_window '^Save As$'
cmp "$corpus/dragon32_helloworld_real.wav" "$recording" || fail "the recording was written over"

save_as left "$scratch/left-saved.cas"
quit_app

cmp "$imported" "$scratch/merged.cas" || fail "the merged image is not what import decodes"
cmp "$imported" "$scratch/left-saved.cas" || fail "the recording's side saved other bytes than import"
echo "e2e: a recording and an image from the command line, merged and saved; the recording refused"
