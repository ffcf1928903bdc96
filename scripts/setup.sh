#!/usr/bin/env bash
# Installs what Zorvel needs from Debian's packages, then builds and either
# starts the program (run) or builds with sanitizers and runs every test (test).
# Safe to run again: installed packages and an existing build are reused.
set -euo pipefail

mode=${1:-run}
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake g++ clang libclang-rt-dev make pkg-config
  libfltk1.3-dev libgtk2.0-0
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  libsndfile1-dev sox libcairo2-dev
  xvfb xauth xdotool imagemagick x11-utils hyperfine fonts-dejavu-core
  librsvg2-bin desktop-file-utils shared-mime-info libglib2.0-bin man-db groff-base
  dpkg-dev fakeroot file lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
case "$mode" in
run)
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build" -j "$jobs" --target zorvel zorvel-cas
  shift || true
  exec "$top/build/src/zorvel" "$@"
  ;;
test)
  cmake -S "$top" -B "$top/build-test" -DCMAKE_BUILD_TYPE=Debug -DZORVEL_SANITIZE=ON >/dev/null
  cmake --build "$top/build-test" -j "$jobs"

  # Short fuzzing runs of the file model, the tape decoder, the files on a tape and repair, each
  # over a fresh copy of its seeds; any crash, failed check or leak fails the script and leaves
  # the input in build-fuzz/. A fixed seed and number of runs make a run repeatable, so a result
  # here means the same on every machine; long runs for finding new faults are made by hand.
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZORVEL_FUZZ=ON -DZORVEL_TESTS=OFF -DZORVEL_BENCH=OFF >/dev/null
  cmake --build "$top/build-fuzz" -j "$jobs" --target cas_fuzz tape_fuzz files_fuzz repair_fuzz
  fuzz() {
    local target=$1 seeds=$2 runs=$3
    shift 3
    rm -rf "$top/build-fuzz/$target-corpus"
    cp -r "$seeds" "$top/build-fuzz/$target-corpus"
    local log="$top/build-fuzz/$target.log"
    if ! "$top/build-fuzz/tests/fuzz/$target" -seed=1 -runs="$runs" -print_final_stats=1 \
      -artifact_prefix="$top/build-fuzz/$target-" "$@" "$top/build-fuzz/$target-corpus" >"$log" 2>&1; then
      cat "$log"
      echo "fuzzing $target found a problem: see the log above and the input saved in build-fuzz/" >&2
      exit 1
    fi
    echo "$target: $(grep -E '^Done' "$log")"
  }
  fuzz cas_fuzz "$top/tests/fuzz/seeds" 40000 -dict="$top/tests/fuzz/cas.dict"
  fuzz tape_fuzz "$top/tests/fuzz/tape_seeds" 8000 -max_len=40000
  fuzz files_fuzz "$top/tests/fuzz/files_seeds" 300000
  fuzz repair_fuzz "$top/tests/fuzz/repair_seeds" 12000

  cd "$top/build-test"
  # -noreset: Xvfb otherwise resets whenever its last client leaves, and a test that
  # connects during the reset cannot open the display.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "$jobs"
  ;;
*)
  echo "usage: $0 [run|test]" >&2
  exit 2
  ;;
esac
