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

zorvel=$(realpath "$1")
corpus=$2
step_timeout=${ZORVEL_E2E_TIMEOUT:-15} # seconds any one thing may take to appear

fail() {
  echo "FAIL: $*" >&2
  if [ -s "${scratch:-}/zorvel.log" ]; then
    echo "--- zorvel's output:" >&2
    cat "$scratch/zorvel.log" >&2
  fi
  exit 1
}

scratch=$(mktemp -d /tmp/zorvel-e2e-XXXXXX)
app_pid=
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY; run under xvfb-run -a"
[ -x "$zorvel" ] || fail "no program at $zorvel"
if [ ! -r "$corpus/snakey.cas" ]; then
  echo "SKIP: the cassette corpus is not at $corpus"
  exit 77
fi
for tool in xdotool cmp od dd; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# --- waiting ---------------------------------------------------------------------------------

# Runs the command until it succeeds; fails the test after step_timeout seconds.
wait_until() {
  local what=$1
  shift
  local tries=$((step_timeout * 10))
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "timed out waiting for $what"
    [ -z "$app_pid" ] || kill -0 "$app_pid" 2>/dev/null || fail "zorvel exited while waiting for $what"
    sleep 0.1
  done
}

visible_window() { xdotool search --onlyvisible --name "$1" | head -n 1 | grep .; }
no_visible_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# --- the program -----------------------------------------------------------------------------

main_title='^Zorvel v0\.2 by Quendrick$'
main_window=

start_app() {
  # FLTK's own chooser instead of GTK's: the option lives in FLTK's user preferences, which
  # FLTK reads only after its three header lines.
  mkdir -p "$scratch/home/.fltk/fltk.org"
  printf '; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[./options]\nFNFCUsesGTK:0\n' \
    >"$scratch/home/.fltk/fltk.org/fltk.prefs"
  (cd "$scratch" && HOME="$scratch/home" exec "$zorvel") >"$scratch/zorvel.log" 2>&1 &
  app_pid=$!
  wait_until "the main window" visible_window "$main_title"
  main_window=$(visible_window "$main_title")
}

# Closes the main window with Escape and expects a clean exit.
quit_app() {
  xdotool mousemove --window "$main_window" 400 300
  xdotool key Escape
  local status=0
  wait_until "zorvel to exit" eval "! kill -0 $app_pid"
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || fail "zorvel exited with status $status"
}

# Centres of the widgets, relative to the main window.
declare -A at=(
  [left_load]="61 425" [left_reload]="174 425" [left_edit]="287 425"
  [left_delete]="61 465" [left_save]="174 465"
  [right_load]="511 425" [right_reload]="624 425" [right_edit]="737 425"
  [right_delete]="511 465" [right_save]="624 465"
  [copy_left]="400 85" [copy_right]="400 125" [compare]="400 165"
  [left_header]="175 49" [right_header]="625 49"
)

click() {
  # shellcheck disable=SC2086
  xdotool mousemove --window "$main_window" ${at[$1]} click 1
}

# Selects list line n (1 is the header) of a side: click the header, then step down.
select_line() {
  local side=$1 n=$2
  click "${side}_header"
  if [ "$n" -gt 1 ]; then xdotool key --repeat $((n - 1)) --delay 20 Down; fi
}

# Types a path into FLTK's chooser titled $1 and confirms it.
answer_chooser() {
  local title=$1 path=$2 chooser
  wait_until "the \"$title\" dialog" visible_window "^$title\$"
  chooser=$(visible_window "^$title\$")
  # Keys go to the window under the pointer.
  xdotool mousemove --window "$chooser" 200 100
  xdotool type --delay 10 "/$path"
  xdotool key Return
  wait_until "the \"$title\" dialog to close" no_visible_window "^$title\$"
}

load() { # side path
  click "$1_load"
  answer_chooser "Select file to open" "$2"
}

save_as() { # side path
  click "$1_save"
  answer_chooser "Save as" "$2"
  wait_until "$2 to be written" test -s "$2"
}

snap() {
  [ -n "${ZORVEL_SCREENSHOT_DIR:-}" ] || return 0
  mkdir -p "$ZORVEL_SCREENSHOT_DIR"
  xdotool mousemove 1200 1000 # keep the pointer out of the picture
  sleep 0.3                   # let the last redraw reach the server
  import -window "$main_window" "$ZORVEL_SCREENSHOT_DIR/$1.png"
}

# --- the files -------------------------------------------------------------------------------

byte_at() { od -An -tx1 -j "$2" -N 1 "$1" | tr -d ' \n'; }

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
printf '\x00' | dd of="$damaged" bs=1 seek=1580 conv=notrunc status=none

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
