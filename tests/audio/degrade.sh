#!/usr/bin/env bash
# degrade.sh VARIANT IN OUT: one of the ways a tape recording goes wrong, made with sox.
# Runs are repeatable (-R), so a test sees the same noise every time. The result is 16-bit
# whatever the input, so that a quiet 8-bit recording is not also cut to two levels.
#   clean, inverted, fast (+3 % speed), slow (-3 %), quiet (peak at -43 dBFS),
#   dc (offset of 0.2 full scale), dull (the highs lost as a worn or tilted head loses them: a
#   two-pole low-pass at 1.5 kHz, 2400 Hz down 9 dB and 1200 Hz 1.5 dB), noise18 / noise14
#   (white noise at that SNR in dB, against the loudest 50 ms of the tape signal; noiseN for
#   any other N, e.g. noise-2).
set -euo pipefail
variant=$1 in=$2 out=$3
rate=$(soxi -r "$in")

# A sox stats figure for a file, e.g. 'RMS Pk dB'.
stat_of() { sox "$1" -n stats 2>&1 | awk -v k="$2" 'index($0, k) == 1 { print $NF }'; }

noisy() {
  local snr=$1 noise
  noise=$(mktemp --suffix=.wav)
  sox -V1 -R -n -r "$rate" -c 1 -b 16 "$noise" synth "$(soxi -D "$in")" whitenoise
  local tone_db noise_db gain
  tone_db=$(stat_of "$in" 'RMS Pk dB')
  noise_db=$(stat_of "$noise" 'RMS lev dB')
  # Both halved so that the sum stays clear of clipping; the ratio is what counts.
  gain=$(awk -v t="$tone_db" -v n="$noise_db" -v s="$snr" 'BEGIN { printf "%.6f", 0.5 * 10^((t - s - n) / 20) }')
  sox -V1 -R -m -v 0.5 "$in" -v "$gain" "$noise" -c 1 -b 16 "$out"
  rm -f "$noise"
}

case "$variant" in
clean) sox -V1 -R "$in" -b 16 "$out" ;;
inverted) sox -V1 -R "$in" -b 16 "$out" vol -1 ;;
fast) sox -V1 -R "$in" -b 16 "$out" speed 1.03 rate "$rate" ;;
slow) sox -V1 -R "$in" -b 16 "$out" speed 0.97 rate "$rate" ;;
quiet) sox -V1 -R "$in" -b 16 "$out" gain -n -43 ;;
dc) sox -V1 -R "$in" -b 16 "$out" dcshift 0.2 ;;
dull) sox -V1 -R "$in" -b 16 "$out" lowpass 1500 ;;
noise18) noisy 18 ;;
noise14) noisy 14 ;;
noise[0-9]* | noise-[0-9]*) noisy "${variant#noise}" ;;
*)
  echo "degrade.sh: unknown variant $variant" >&2
  exit 2
  ;;
esac
