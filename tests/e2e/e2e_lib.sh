# shellcheck shell=bash
# Shared by the end-to-end scripts: starting the real zorvel, waiting for its windows,
# clicking its widgets and answering its file dialogs with real X input through xdotool.
# Source it, then call e2e_setup with the script's two arguments and the corpus file it needs.
# With no window manager, keys go to the window under the pointer: move the pointer over a
# window before typing into it.

# Prints the failure and the program's output, then ends the test.
fail() {
  echo "FAIL: $*" >&2
  if [ -s "${scratch:-}/zorvel.log" ]; then
    echo "--- zorvel's output:" >&2
    cat "$scratch/zorvel.log" >&2
  fi
  exit 1
}

app_pid=
scratch=
e2e_cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid"; fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
}

# e2e_setup ZORVEL_BINARY CORPUS_DIR NEEDED_FILE: sets zorvel, corpus and scratch; exits 77
# when the corpus file is absent.
e2e_setup() {
  zorvel=$(realpath "$1")
  corpus=$2
  step_timeout=${ZORVEL_E2E_TIMEOUT:-15} # seconds any one thing may take to appear
  scratch=$(mktemp -d /tmp/zorvel-e2e-XXXXXX)
  trap e2e_cleanup EXIT

  [ -n "${DISPLAY:-}" ] || fail "no DISPLAY; run under xvfb-run -a"
  [ -x "$zorvel" ] || fail "no program at $zorvel"
  if [ ! -r "$corpus/$3" ]; then
    echo "SKIP: the cassette corpus is not at $corpus"
    exit 77
  fi
  local tool
  for tool in xdotool cmp od dd; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
  done
}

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
# Whether the window with this id is hidden (xdotool matches names without regard to case, so
# the chooser "Save as" is told from a box "Save As" by its id).
window_hidden() { ! xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"; }

# --- the program -----------------------------------------------------------------------------

main_title='^Zorvel v0\.2 by Quendrick$'
main_window=
app_args=() # what start_app passes to zorvel

# Starts zorvel with app_args and waits for its main window.
start_app() {
  # FLTK's own chooser instead of GTK's: the option lives in FLTK's user preferences, which
  # FLTK reads only after its three header lines.
  mkdir -p "$scratch/home/.fltk/fltk.org"
  printf '; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[./options]\nFNFCUsesGTK:0\n' \
    >"$scratch/home/.fltk/fltk.org/fltk.prefs"
  (cd "$scratch" && HOME="$scratch/home" exec "$zorvel" "${app_args[@]}") >"$scratch/zorvel.log" 2>&1 &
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
  wait_until "the \"$title\" dialog to close" window_hidden "$chooser"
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

# snap NAME [WINDOW]: with ZORVEL_SCREENSHOT_DIR set, a PNG of the main window (or of the
# given window, "root" for the whole screen) in that folder.
snap() {
  [ -n "${ZORVEL_SCREENSHOT_DIR:-}" ] || return 0
  mkdir -p "$ZORVEL_SCREENSHOT_DIR"
  xdotool mousemove 1200 1000 # keep the pointer out of the picture
  sleep 0.3                   # let the last redraw reach the server
  import -window "${2:-$main_window}" "$ZORVEL_SCREENSHOT_DIR/$1.png"
}

# --- the files -------------------------------------------------------------------------------

byte_at() { od -An -tx1 -j "$2" -N 1 "$1" | tr -d ' \n'; }

# put_byte FILE OFFSET HEX: overwrites one byte in place.
put_byte() {
  printf %b "\\x$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
