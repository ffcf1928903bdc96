#!/usr/bin/env bash
# Drives the block editor of the real zorvel binary with real X input: loads a real tape whose
# block 5 carries a wrong checksum, retypes one byte of that block in the hex grid, writes it
# back with Update block, then edits block 6 and drops those edits with Reset block and
# Escape; saves through the dialog and checks the saved bytes.
#
# usage: zorvel_e2e_editor.sh ZORVEL_BINARY CORPUS_DIR
# Run it on a display of its own (xvfb-run -a); nothing else may take input there.
# With ZORVEL_SCREENSHOT_DIR set, PNGs of the screen with the editor open are left there.
# Exits 0 on success, 77 when the corpus is absent, 1 on any failure or timeout.
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_setup "$1" "$2" snakey.cas

# --- the editor ------------------------------------------------------------------------------

editor_title='^Edit block$'
editor=

# open_editor SIDE LINE: selects the list line and presses that side's Edit block.
open_editor() {
  select_line "$1" "$2"
  click "$1_edit"
  wait_until "the editor" visible_window "$editor_title"
  editor=$(visible_window "$editor_title")
  # With no window manager both windows open at the top left; below the main window the
  # editor leaves the list in sight.
  xdotool windowmove --sync "$editor" 0 540
}

# Clicks grid cell k (row k / 16, column k % 16; each cell 25 by 20 from 10,10).
click_cell() {
  xdotool mousemove --window "$editor" $((22 + 25 * ($1 % 16))) $((20 + 20 * ($1 / 16))) click 1
}

# retype_cell K KEYS: clicks cell k, empties it from its end and types the keys.
retype_cell() {
  click_cell "$1"
  xdotool key --delay 30 End BackSpace BackSpace
  xdotool type --delay 30 "$2"
}

# Presses "Update block", "Reset block" or "Done": three buttons of width (window - 38) / 3
# spaced 10 apart from x = 10, 30 high at y = 381.
press_button() {
  local width a x
  width=$(xdotool getwindowgeometry --shell "$editor" | sed -n 's/^WIDTH=//p')
  a=$(((width - 38) / 3))
  case $1 in
  update) x=$((10 + a / 2)) ;;
  reset) x=$((20 + a + a / 2)) ;;
  "done") x=$((30 + 2 * a + a / 2)) ;;
  *) fail "no editor button $1" ;;
  esac
  xdotool mousemove --window "$editor" "$x" 396 click 1
}

# close_editor done|escape: ends the edit and waits for the window to go.
close_editor() {
  case $1 in
  "done") press_button "done" ;;
  escape)
    xdotool mousemove --window "$editor" 200 150 # keys go to the window under the pointer
    xdotool key Escape
    ;;
  esac
  wait_until "the editor to close" no_visible_window "$editor_title"
}

# --- the files -------------------------------------------------------------------------------

# The sum of COUNT bytes from OFFSET, kept to 8 bits, as two hex digits: a block's checksum
# is the sum of its type, length and data bytes.
byte_sum() {
  od -An -tu1 -v -j "$2" -N "$3" "$1" | awk '{ for (i = 1; i <= NF; i++) s += $i }
    END { printf "%02x", s % 256 }'
}

expect_byte() { # file offset hex what
  [ "$(byte_at "$1" "$2")" = "$3" ] || fail "$4 is not where expected"
}

# Block 5 of snakey.cas: type at 1323, length 255 at 1324, data from 1325, checksum at 1580.
# Block 6's data starts at 1586.
original=$scratch/snakey.cas
cp "$corpus/snakey.cas" "$original"
expect_byte "$original" 1324 ff "block 5's length"
expect_byte "$original" 1580 e3 "block 5's checksum"
[ "$(byte_sum "$original" 1323 257)" = e3 ] || fail "block 5's checksum does not add up"
expect_byte "$original" 1586 ff "block 6's first byte"
expect_byte "$original" 1587 00 "block 6's second byte"
[ "$(byte_at "$original" 1325)" != "4b" ] || fail "block 5's first byte is already 0x4B"

# The tape with block 5's checksum byte wrong, so that the repair shows in the saved bytes.
damaged=$scratch/snakey-damaged.cas
cp "$original" "$damaged"
put_byte "$damaged" 1580 00

# What Save As must write: load then save adds one 0x55 after the last one; block 5's first
# byte becomes 0x4B and its checksum the sum recomputed over the new bytes.
expected=$scratch/expected.cas
{ cat "$original"; printf 'U'; } >"$expected"
put_byte "$expected" 1325 4b
new_sum=$(byte_sum "$expected" 1323 257)
put_byte "$expected" 1580 "$new_sum"

# --- the story -------------------------------------------------------------------------------

start_app
load left "$damaged"

# Block 5 (line 7): cell 0 emptied and retyped as "4b", which is cleaned to 4B; a third
# character typed at the end of the full cell is dropped.
open_editor left 7
retype_cell 0 4b
xdotool type --delay 30 7
snap e2e_editor root
press_button update
snap e2e_editor_updated root
close_editor "done"

# Block 6 (line 8): an edit dropped by Reset block, so Update block writes the block as it
# was; a later edit dropped by leaving with Escape.
open_editor left 8
retype_cell 0 12
press_button reset
press_button update
retype_cell 1 34
close_editor escape

save_as left "$scratch/edited.cas"
quit_app

saved=$scratch/edited.cas
[ "$(byte_at "$saved" 1325)" = "4b" ] ||
  fail "the edited byte was saved as $(byte_at "$saved" 1325), not 4b"
[ "$(byte_at "$saved" 1580)" = "$new_sum" ] ||
  fail "block 5's checksum was saved as $(byte_at "$saved" 1580), not the recomputed $new_sum"
cmp "$expected" "$saved" || fail "bytes other than the edited one and its checksum changed"
cmp "$original" "$corpus/snakey.cas" || fail "the loaded file was changed"
echo "e2e: edited a byte, repaired its block's checksum, dropped the other edits and saved"
