#!/usr/bin/env bash
# Builds the Debian package as the README says (a Release build, cpack -G DEB), checks it with
# lintian, installs it into this machine with apt, runs both programs from /usr/bin, checks
# that the desktop now opens .cas files with Zorvel, and removes it again, leaving nothing.
# Installing needs root (CI runs as root); otherwise the test is skipped after lintian.
#
# usage: package_test.sh SOURCE_DIR WORK_DIR
# Exits 0 on success, 77 when not root, 1 on any failure.
set -euo pipefail

source_dir=$(realpath "$1")
work=$2
mkdir -p "$work"
work=$(realpath "$work")
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in cmake cpack lintian dpkg-deb dpkg-shlibdeps fakeroot; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# One package test at a time on a machine: they install and remove the same package.
exec 9>/tmp/zorvel-package-test.lock
flock 9

# --- build -----------------------------------------------------------------------------------

build=$work/release
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZORVEL_TESTS=OFF \
  -DZORVEL_BENCH=OFF "${launcher[@]}" >"$work/configure.log" ||
  { cat "$work/configure.log"; fail "configuring the Release build failed"; }
cmake --build "$build" -j 2 >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; fail "the Release build failed"; }
rm -f "$build"/zorvel_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$build"/zorvel_*_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack made no single zorvel_*.deb: ${debs[*]}"; fi
deb=${debs[0]}

# --- the package as Debian sees it -----------------------------------------------------------

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zorvel ] || fail "package name $(field Package)"
[ "$(field Version)" = "$("$build/src/zorvel" --version | cut -d' ' -f2)" ] ||
  fail "package version $(field Version) is not the program's"
depends=$(field Depends)
# dpkg-shlibdeps found the libraries the binaries link against.
for library in libfltk1.3 libfltk-images1.3 libsndfile1 libc6; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends lacks $library: $depends"
done
[[ "$depends" != *asan* && "$depends" != *ubsan* ]] || fail "a sanitizer build was packaged: $depends"

lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }

# --- install, use, remove --------------------------------------------------------------------

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing with apt needs root; the package was built and passed lintian"
  exit 77
fi
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >>"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get $* failed"; }
}
: >"$work/apt.log"
apt_get install "$deb"
trap 'DEBIAN_FRONTEND=noninteractive apt-get -y -q purge zorvel >/dev/null 2>&1 || true' EXIT

[ "$(dpkg-query -W -f='${Status}' zorvel)" = "install ok installed" ] || fail "zorvel is not installed"
[ "$(/usr/bin/zorvel --version)" = "zorvel $(field Version)" ] || fail "/usr/bin/zorvel --version"
[ "$(/usr/bin/zorvel-cas --version)" = "zorvel-cas $(field Version)" ] || fail "/usr/bin/zorvel-cas --version"
for page in zorvel zorvel-cas; do man -w "$page" >/dev/null || fail "man does not find $page"; done
# The machine's own databases, updated by the package's triggers, now send .cas to Zorvel.
printf 'UUUUUUUUUUUUUUUU<\000\000\000U' >"$work/tape.cas"
type=$(GIO_USE_VFS=local gio info -a standard::content-type "$work/tape.cas" 2>/dev/null |
  sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-dragon-cas ] || fail "an installed system sees a .cas file as $type"
default=$(gio mime application/x-dragon-cas 2>/dev/null | sed -n 1p)
[[ "$default" == *zorvel.desktop* ]] || fail "the default application for .cas: $default"

files=$(dpkg -L zorvel | while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done)
apt_get purge zorvel
trap - EXIT
status=$(dpkg-query -W -f='${Status}' zorvel 2>/dev/null || true)
[[ "$status" != *" installed" ]] || fail "zorvel is still installed: $status"
for f in $files; do
  [ ! -e "$f" ] || fail "$f is left behind after removal"
done
offered=$(GIO_USE_VFS=local gio mime application/x-dragon-cas 2>/dev/null || true)
[[ "$offered" != *zorvel* ]] || fail "the desktop still offers Zorvel for .cas after removal: $offered"
echo "package: $(basename "$deb") built, lintian clean, installed, run and removed"
