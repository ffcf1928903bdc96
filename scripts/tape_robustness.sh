#!/usr/bin/env bash
# Prints how zorvel-cas import fares on every real recording and on the real images played by
# zorvel-cas export, each clean and degraded.
# Usage: scripts/tape_robustness.sh [path/to/zorvel-cas]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
zc=${1:-$top/build-rel/src/cli/zorvel-cas}
data=$(cd "$top/../shared/testdata" && pwd)
variants=(clean inverted fast slow quiet dc dull noise18 noise14)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

block_columns() { "$zc" list "$1" | sed -n 's/^\([0-9]\{3,\} .*\) *[0-9]*$/\1/p' | cut -c1-36; }

# "ok" when the decoded image holds exactly the expected blocks, else what went wrong.
verdict() {
  local rec=$1 expected=$2 name=$3
  "$zc" import "$rec" -o "$work/$name.cas" >"$work/$name.txt" 2>&1 || true
  if [ ! -f "$work/$name.cas" ]; then echo "nothing"; return; fi
  if [ "$expected" = dropout ]; then
    # The sound drops out at 2.300-2.303 s (earlier or later when the speed changed): the
    # data block must be bad with its fault within 5 ms of that, and the end block found.
    local speed=1 fault
    case "$name" in *-fast) speed=1.03 ;; *-slow) speed=0.97 ;; esac
    fault=$(sed -n 's/^001 DATA .*CRC Mismatch.*fits neither bit at \([0-9.]*\) s.*/\1/p' "$work/$name.txt")
    if [ -n "$fault" ] && grep -q '^000 NAME .* 15   15 ' "$work/$name.txt" &&
      grep -q '^002 END ' "$work/$name.txt" &&
      awk -v f="$fault" -v s="$speed" 'BEGIN { d = f - 2.3015 / s; exit !(d < 0.005 && d > -0.005) }'; then
      echo "ok (fault at $fault s)"
    else
      echo wrong
    fi
    return
  fi
  # Every block's data, and its type, length and both checksums (the list without leaders).
  if "$zc" diff "$expected" "$work/$name.cas" >/dev/null 2>&1 &&
    cmp -s <(block_columns "$expected") <(block_columns "$work/$name.cas"); then echo ok; else
    echo "$(grep -c 'CRC Mismatch' "$work/$name.txt" || true) bad, $(tail -1 "$work/$name.txt" | sed 's/.*: //')"
  fi
}

printf '| recording |'; printf ' %s |' "${variants[@]}"; echo
printf '|---|'; printf -- '---|%.0s' "${variants[@]}"; echo
row() {
  local label=$1 src=$2 expected=$3
  printf '| %s |' "$label"
  for v in "${variants[@]}"; do
    bash "$top/tests/audio/degrade.sh" "$v" "$src" "$work/in.wav"
    printf ' %s |' "$(verdict "$work/in.wav" "$expected" "$label-$v")"
  done
  echo
}

for wav in "$data"/wav/*.wav; do
  name=$(basename "$wav" .wav)
  if [[ $name == *dropout ]]; then
    row "$name" "$wav" dropout
  else
    "$zc" import "$wav" -o "$work/$name-expected.cas" >/dev/null
    row "$name" "$wav" "$work/$name-expected.cas"
  fi
done
for cas in "$data"/cas/*.cas; do
  name=$(basename "$cas" .cas)
  [[ $name == foreign_* ]] && continue
  # Two images have runs of zero bytes (silence) before and between their blocks: the
  # blocks on tape are the ones between them.
  perl -0777 -pe 's/\A\x00+//; s/\x55\x00+(?=\x55)/\x55/g' "$cas" >"$work/$name-expected.cas"
  if "$zc" export "$cas" -o "$work/$name-own.wav" >/dev/null 2>&1; then
    row "$name (export)" "$work/$name-own.wav" "$work/$name-expected.cas"
  fi
done
