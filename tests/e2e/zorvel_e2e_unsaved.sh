#!/usr/bin/env bash
# Drives the real zorvel binary with real X input through a merge that must not lose work:
# loads a damaged image (a bad block and stray bytes that stop reading) and a second recording,
# copies the good block across and deletes the bad one, is asked before Escape drops that,
# cancels, undoes the deletion with Ctrl+Z, is asked before Save As overwrites the unread
# bytes of the file it came from, cancels, saves elsewhere and checks the saved bytes.
#
# usage: zorvel_e2e_unsaved.sh ZORVEL_BINARY CORPUS_DIR
# Run it on a display of its own (xvfb-run -a); nothing else may take input there.
# With ZORVEL_SCREENSHOT_DIR set, PNGs of the window and the questions are left in that folder.
# Exits 0 on success, 77 when the corpus is absent, 1 on any failure or timeout.
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_setup "$1" "$2" snakey.cas

# --- the files -------------------------------------------------------------------------------

# snakey.cas: block 5 (with its two leader bytes) is bytes 1320..1580, block 6 is 1581..1841.
original=$scratch/snakey.cas
cp "$corpus/snakey.cas" "$original"
[ "$(byte_at "$original" 1580)" = "e3" ] || fail "block 5's checksum is not where expected"
[ "$(byte_at "$original" 1583)" = "3c" ] || fail "block 6's sync byte is not where expected"

# The damaged recording: block 5's checksum spoilt, ten stray bytes in front of block 7's leader.
damaged=$scratch/snakey-damaged.cas
{
  head -c 1842 "$original"
  printf 'ffffffffff' | tr f '\146'
  tail -c +1843 "$original"
} >"$damaged"
put_byte "$damaged" 1580 00
damaged_copy=$scratch/damaged-as-it-was.cas
cp "$damaged" "$damaged_copy"

# The merge keeps blocks 0 to 6 as read, with the good block 5 in front of the bad one.
expected=$scratch/expected.cas
{
  head -c 1581 "$original"
  dd if="$damaged" bs=1 skip=1320 count=522 status=none
  printf 'UU'
} >"$expected"

question_title='^Unsaved changes$'
overwrite_title='^Save As$'

# Answers the question box titled $1 with Escape, which is its "Cancel".
cancel_question() {
  local title=$1 box
  wait_until "the \"$title\" question" visible_window "$title"
  box=$(visible_window "$title")
  snap "question-${2:-box}" root
  xdotool mousemove --window "$box" 20 20
  xdotool key Escape
  wait_until "the question to close" no_visible_window "$title"
}

# --- the story -------------------------------------------------------------------------------

start_app
load left "$damaged"
load right "$original"
snap unsaved-loaded

# Left line 7 is the bad block 5: copy the right's good one in front of it, delete the bad one.
select_line left 7
select_line right 7
click copy_left
select_line left 8
click left_delete
snap unsaved-merged

# Escape would drop the merge: the window asks, and Cancel keeps it open.
xdotool mousemove --window "$main_window" 400 300
xdotool key Escape
cancel_question "$question_title" quit
kill -0 "$app_pid" 2>/dev/null || fail "zorvel quit although the question was cancelled"

# Take back the deletion.
xdotool mousemove --window "$main_window" 400 300
xdotool key ctrl+z
snap unsaved-undone

# Saving over the damaged file would lose the 1,401 bytes reading did not get to. The chooser
# asks nothing; the window asks its one question, which says what would be lost; it is cancelled.
click left_save
answer_chooser "Save as" "$damaged"
cancel_question "$overwrite_title" overwrite
cmp "$damaged_copy" "$damaged" || fail "the damaged file was overwritten although cancelled"

save_as left "$scratch/merged.cas"
snap unsaved-saved
quit_app # nothing unsaved now: no question

cmp "$expected" "$scratch/merged.cas" || fail "the merged image is not the expected bytes"
cmp "$original" "$corpus/snakey.cas" || fail "the loaded file was changed"
echo "e2e: asked before quitting and before overwriting unread bytes, undid a step, saved"
