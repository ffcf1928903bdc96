#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks what a desktop gets: the two programs,
# the menu entry (desktop-file-validate), the icon in every size, the .cas file type (resolved
# by GIO in a scratch XDG data folder, by name and by content), and manual pages that render
# without warnings and name every option of zorvel and every command and option of zorvel-cas.
#
# usage: install_test.sh BUILD_DIR
# Exits 0 on success, 1 on any failure.
set -euo pipefail

build=$(realpath "$1")
scratch=$(mktemp -d /tmp/zorvel-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in desktop-file-validate update-mime-database gio man groff gzip file; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" ||
  { cat "$scratch/install.log"; echo "FAIL: cmake --install failed" >&2; exit 1; }
usr=$root/usr

# --- the files -------------------------------------------------------------------------------

expected=(
  bin/zorvel bin/zorvel-cas
  share/applications/zorvel.desktop
  share/mime/packages/zorvel.xml
  share/icons/hicolor/scalable/apps/zorvel.svg
  share/man/man1/zorvel.1.gz share/man/man1/zorvel-cas.1.gz
  share/doc/zorvel/README.md share/doc/zorvel/copyright share/doc/zorvel/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/zorvel.png")
done
for f in "${expected[@]}"; do
  [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done
for f in bin/zorvel bin/zorvel-cas; do
  [ -x "$usr/$f" ] || fail "/usr/$f is not executable"
done
# Every PNG is the size its folder says, with an alpha channel so the corners stay clear.
for size in 16 24 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/zorvel.png
  [ -f "$png" ] || continue
  file "$png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
    fail "$png: $(file -b "$png")"
done
# Nothing else: a stray file would be shipped in the package, too.
extra=$(cd "$usr" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "installed but not expected: $extra"

# --- the menu entry --------------------------------------------------------------------------

desktop=$usr/share/applications/zorvel.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate says: $out"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$usr/bin/${exec_line%% *}" ] || fail "Exec names ${exec_line%% *}, which is not installed"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "Icon=$icon has no installed icon"
mime=$(sed -n 's/^MimeType=//p' "$desktop")
# Our own type first, then the recordings' usual types, which the window opens too.
own=${mime%%;*}
grep -q "<mime-type type=\"$own\">" "$usr/share/mime/packages/zorvel.xml" ||
  fail "MimeType starts with $own, which is not the type zorvel.xml defines"
listed() { case ";$mime" in *";$1;"*) return 0 ;; esac; return 1; }
# The window carries this class (the e2e start-up test checks WM_CLASS), so a desktop ties the
# running window to this entry.
grep -qx 'StartupWMClass=Zorvel' "$desktop" || fail "StartupWMClass is not Zorvel"

# --- the file type ---------------------------------------------------------------------------

xdg=$scratch/xdg
mkdir -p "$xdg/mime/packages"
cp "$usr/share/mime/packages/zorvel.xml" "$xdg/mime/packages/"
# It notes on standard error that the scratch folder is not where the desktop looks.
update-mime-database "$xdg/mime" >"$scratch/update-mime.log" 2>&1 ||
  fail "update-mime-database refused zorvel.xml: $(cat "$scratch/update-mime.log")"
content_type() {
  XDG_DATA_HOME=$xdg XDG_DATA_DIRS=$xdg:/usr/share GIO_USE_VFS=local \
    gio info -a standard::content-type "$1" 2>/dev/null | sed -n 's/^ *standard::content-type: //p'
}
samples=$scratch/samples
mkdir -p "$samples"
# A tape: 128 leader bytes, a sync and a name block.
leader=$(printf 'U%.0s' $(seq 128))
{ printf '%s<\000\017' "$leader"; printf 'TAPE    \000\000\000\000\000\000\000'; printf '\xb3U'; } >"$samples/tape.cas"
cp "$samples/tape.cas" "$samples/tape-without-suffix"
# Silence before the leader, as a recording made into an image may start.
{ head -c 300 /dev/zero; cat "$samples/tape.cas"; } >"$samples/silence-first.bin"
# Any bytes at all, named .cas: the name decides.
printf 'not a tape at all\n' >"$samples/odd.cas"
printf 'UUUU and then some text\n' >"$samples/notes.txt"
while read -r sample want; do
  got=$(content_type "$samples/$sample")
  [ "$got" = "$want" ] || fail "$sample is seen as \"$got\", not $want"
done <<'TABLE'
tape.cas application/x-dragon-cas
tape-without-suffix application/x-dragon-cas
silence-first.bin application/x-dragon-cas
odd.cas application/x-dragon-cas
notes.txt text/plain
TABLE

# Recordings as sox writes them: the desktop's own type for each is one the entry lists, so a
# file manager offers Zorvel for them.
command -v sox >/dev/null || fail "sox is missing (scripts/setup.sh installs it)"
for ext in wav flac aiff ogg au; do
  sox -n -r 22050 -c 1 "$samples/tape.$ext" synth 0.1 sine 1200 2>/dev/null ||
    fail "sox could not write tape.$ext"
  got=$(content_type "$samples/tape.$ext")
  listed "$got" || fail "tape.$ext is seen as \"$got\", which MimeType= does not list"
done

# --- the manual pages ------------------------------------------------------------------------

# render PAGE: the page as a reader sees it; warnings go to $scratch/warnings.
render() {
  MANWIDTH=100 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$1" 2>"$scratch/warnings" | col -b
}
for page in zorvel.1 zorvel-cas.1; do
  gz=$usr/share/man/man1/$page.gz
  [ -f "$gz" ] || continue
  render "$gz" >"$scratch/$page.txt"
  [ ! -s "$scratch/warnings" ] || fail "man --warnings on $page: $(cat "$scratch/warnings")"
  warnings=$(gzip -dc "$gz" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff on $page: $warnings"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" "$scratch/$page.txt" || fail "$page has no $section section"
  done
done

# long_options HELP_TEXT: the options a help text lists, one per line (-h,--help gives --help).
long_options() { grep -oE '^  +(-[A-Za-z0-9],)?--?[a-z][a-z0-9-]*' | sed 's/^ *//; s/^-.,//' | sort -u; }

# describes OPTION FILE: the rendered page has a paragraph tagged with the option (a line
# indented as a tag that starts with an option and names this one), not a mere mention.
describes() { grep -qE -- "^       -(.*[ ,])?$1([ ,]|$)" "$2" || grep -qE -- "^       $1([ ,]|$)" "$2"; }

# Every option zorvel --help lists is described in zorvel.1.
"$usr/bin/zorvel" --help | long_options >"$scratch/zorvel-options"
[ -s "$scratch/zorvel-options" ] || fail "found no options in zorvel --help"
while read -r option; do
  describes "$option" "$scratch/zorvel.1.txt" || fail "zorvel.1 does not describe $option"
done <"$scratch/zorvel-options"

# Every command zorvel-cas --help lists has its own subsection in zorvel-cas.1, which
# describes every option that command's --help lists.
cas=$usr/bin/zorvel-cas
while read -r option; do
  describes "$option" "$scratch/zorvel-cas.1.txt" || fail "zorvel-cas.1 does not describe $option"
done < <("$cas" --help | long_options)
commands=$("$cas" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "found no commands in zorvel-cas --help"
for command in $commands; do
  # The subsection: from its heading to the next heading or section.
  sed -n "/^   zorvel-cas $command\\b/,/^   [^ ]\\|^[A-Z]/p" "$scratch/zorvel-cas.1.txt" | sed '1!{/^   [^ ]/d}' >"$scratch/section"
  if [ ! -s "$scratch/section" ]; then
    fail "zorvel-cas.1 has no subsection for the command $command"
    continue
  fi
  grep -qE "^(   |       )zorvel-cas $command\\b" "$scratch/zorvel-cas.1.txt" ||
    fail "zorvel-cas.1's synopsis lacks $command"
  while read -r option; do
    [ "$option" = --help ] && continue
    describes "$option" "$scratch/section" || fail "zorvel-cas.1 does not describe $option under $command"
  done < <("$cas" "$command" --help | long_options)
done

if [ "$failures" -gt 0 ]; then
  echo "$failures problems with the installed files" >&2
  exit 1
fi
echo "install: $(printf '%s\n' "${expected[@]}" | wc -l) files in place; menu entry, file type and manual pages checked"
