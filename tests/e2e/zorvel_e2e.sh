#!/usr/bin/env bash
# Drives the real zorvel binary with real X input: loads a real tape on each side through
# the file dialog, repairs the right one by copying a good block across and deleting the
# bad one, saves both through the dialog and checks the saved bytes.
#
# usage: zorvel_e2e.sh ZORVEL_BINARY CORPUS_DIR
# Run it on a display of its own (xvfb-run -a); nothing else may take input there.
# With ZORVEL_SCREENSHOT_DIR set, PNGs of the window are left in that folder.
# Exits 0 on success, 77 when the corpus is absent, 1 on any failure or timeout.
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_setup "$1" "$2" snakey.cas

# --- the files -------------------------------------------------------------------------------

# snakey.cas ends with its end block and a single 0x55, so load then save adds one 0x55.
original=$scratch/snakey.cas
cp "$corpus/snakey.cas" "$original"
[ "$(tail -c 5 "$original" | od -An -tx1 | tr -d ' \n')" = "3cff00ff55" ] ||
  fail "snakey.cas does not end as expected"
expected=$scratch/expected.cas
{ cat "$original"; printf 'U'; } >"$expected"

# A second recording whose block 5 has a wrong checksum byte (0xE3 at offset 1580).
damaged=$scratch/snakey-damaged.cas
cp "$original" "$damaged"
[ "$(byte_at "$damaged" 1580)" = "e3" ] || fail "block 5's checksum is not where expected"
put_byte "$damaged" 1580 00

# --- the story -------------------------------------------------------------------------------

start_app
snap startup
load left "$original"
load right "$damaged"
snap loaded
click compare
snap compared

# Right block 5 is bad: copy left block 5 in front of it, then delete the bad one behind.
select_line left 7
select_line right 7
click copy_right
select_line right 8
click right_delete
snap repaired

save_as left "$scratch/left-saved.cas"
save_as right "$scratch/right-repaired.cas"
quit_app

cmp "$expected" "$scratch/left-saved.cas" || fail "left Save As differs from load then save"
cmp "$expected" "$scratch/right-repaired.cas" || fail "the repaired right image differs"
cmp "$original" "$corpus/snakey.cas" || fail "the loaded file was changed"
echo "e2e: loaded, compared, copied, deleted and saved as expected"
