#!/usr/bin/env bash
# Starts the real zorvel binary as a user or a file manager would: with --help, --version and
# a wrong option (no window, no display needed), and with the toolkit's options and two files,
# which must land on the left and the right side; a file that cannot be read leaves its side
# empty. Checks the window's class and icon as the desktop sees them (xprop).
#
# usage: zorvel_e2e_startup.sh ZORVEL_BINARY CORPUS_DIR
# Run it on a display of its own (xvfb-run -a); nothing else may take input there.
# Exits 0 on success, 77 when the corpus is absent, 1 on any failure or timeout.
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_setup "$1" "$2" snakey.cas
command -v xprop >/dev/null || fail "xprop is missing (scripts/setup.sh installs it)"

# --- without a window ------------------------------------------------------------------------

# run_plain ARGS...: runs zorvel with no display at all, so any attempt at a window fails it.
run_plain() {
  status=0
  env -u DISPLAY "$zorvel" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
}

run_plain --help
[ "$status" -eq 0 ] || fail "--help exited with $status: $(cat "$scratch/err")"
grep -q '^Usage: zorvel \[OPTION\]... \[LEFT \[RIGHT\]\]$' "$scratch/out" || fail "--help printed no usage"
[ ! -s "$scratch/err" ] || fail "--help wrote to standard error"

run_plain --version
[ "$status" -eq 0 ] || fail "--version exited with $status"
grep -qx 'zorvel [0-9][0-9.]*' "$scratch/out" || fail "--version printed: $(cat "$scratch/out")"

for wrong in "--frobnicate" "-q" "a.cas b.cas c.cas" "-geometry" "-geometry banana a.cas"; do
  # shellcheck disable=SC2086
  run_plain $wrong
  [ "$status" -eq 2 ] || fail "zorvel $wrong exited with $status, not 2"
  [ ! -s "$scratch/out" ] || fail "zorvel $wrong wrote to standard output"
  grep -q "^zorvel: " "$scratch/err" || fail "zorvel $wrong said nothing on standard error"
done

# A display that is not there: exit 1, as the help says.
status=0
DISPLAY=:4711 "$zorvel" >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || fail "with no display to open zorvel exited with $status, not 1"
grep -q ":4711" "$scratch/err" || fail "no word about the display: $(cat "$scratch/err")"

# --- two files and the toolkit's options -----------------------------------------------------

# snakey.cas ends with its end block and one 0x55, so load then save adds one 0x55. The right
# file is a copy with a wrong checksum in block 5, so that the two sides cannot be mistaken.
left=$scratch/snakey.cas
cp "$corpus/snakey.cas" "$left"
right=$scratch/snakey-damaged.cas
cp "$left" "$right"
put_byte "$right" 1580 00
# expect_saved LOADED SAVED
expect_saved() { cmp <(cat "$1"; printf U) "$2" || fail "$2 is not what was loaded from $1"; }

main_title='^Zorvel started from the command line$'
app_args=(-title "Zorvel started from the command line" -geometry 400x300+30+40 "$left" "$right")
start_app
snap startup_two_files

# WM_CLASS is the instance and the class; the icon comes in every size the window carries.
wm_class=$(xprop -id "$main_window" WM_CLASS)
[ "$wm_class" = 'WM_CLASS(STRING) = "zorvel", "Zorvel"' ] || fail "window class: $wm_class"
icons=$(xprop -id "$main_window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
[ "$icons" = "Icon (16 x 16) Icon (24 x 24) Icon (32 x 32) Icon (48 x 48) Icon (64 x 64) Icon (128 x 128) " ] ||
  fail "window icons: $icons"
# -geometry placed it (no window manager moves it here) but did not stretch it.
where=$(xdotool getwindowgeometry "$main_window" | sed -n 's/^ *Position: \([0-9]*,[0-9]*\).*/\1/p; s/^ *Geometry: //p' | tr '\n' ' ')
[ "$where" = "30,40 800x510 " ] || fail "window at and of $where, not 30,40 800x510"

save_as left "$scratch/left-saved.cas"
save_as right "$scratch/right-saved.cas"
quit_app
expect_saved "$left" "$scratch/left-saved.cas"
expect_saved "$right" "$scratch/right-saved.cas"

# --- a file that cannot be read --------------------------------------------------------------

main_title='^Zorvel v0\.2 by Quendrick$'
app_args=("$scratch/missing.cas" "$left")
start_app
save_as left "$scratch/left-empty.cas"
save_as right "$scratch/right-after-missing.cas"
quit_app
[ "$(od -An -tx1 "$scratch/left-empty.cas" | tr -d ' \n')" = "5555" ] ||
  fail "the side of the missing file was not left empty"
expect_saved "$left" "$scratch/right-after-missing.cas"
echo "e2e: --help, --version and wrong options answered; two files and toolkit options at start"
