#!/usr/bin/env bash
# Times `zorvel-cas verify` as whole processes beside `cat` of the same files, in one
# hyperfine run: one 64 MiB image, and a folder of 2,000 small images of real size.
# The inputs are built from the real dumps beside the project, in a temporary folder.
#
#   bench/verify_bench.sh [path/to/zorvel-cas]
#
# Without a path it builds a release zorvel-cas in build-release/. Not part of the tests.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
corpus="$top/../shared/testdata/cas"
cas=${1:-}
if [ -z "$cas" ]; then
  cmake -S "$top" -B "$top/build-release" -DCMAKE_BUILD_TYPE=Release \
    -DZORVEL_TESTS=OFF -DZORVEL_BENCH=OFF >/dev/null
  cmake --build "$top/build-release" -j 2 --target zorvel-cas >/dev/null
  cas="$top/build-release/src/cli/zorvel-cas"
fi
cas=$(realpath "$cas")
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing (Debian package hyperfine)" >&2; exit 2; }

work=$(mktemp -d /tmp/zorvel-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Tapes that end cleanly can follow each other in one file and still read as one long tape.
clean=(snakey.cas example_coco.cas blankname_coco.cas sndtime_coco.cas hello_minimal.cas)
# Every Dragon and CoCo dump, the ones with an emulator trailer too, for the folder.
dragon=(snakey.cas jaws.cas blitz_coco.cas grandprix_coco.cas discolights_alldream.cas
  mazedata_coco.cas myfile_coco.cas blankname_coco.cas sndtime_coco.cas example_coco.cas
  hello_minimal.cas)

python3 - "$corpus" "$work" "${#clean[@]}" "${clean[@]}" "${dragon[@]}" <<'EOF'
import os, sys
corpus, work, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
clean, dragon = sys.argv[4:4 + n], sys.argv[4 + n:]
read = lambda name: open(os.path.join(corpus, name), 'rb').read()

tapes = [read(c) for c in clean]
target, parts, size, i = 64 << 20, [], 0, 0
while size < target:
    t = tapes[i % len(tapes)]
    parts.append(t)
    size += len(t)
    i += 1
open(os.path.join(work, 'big.cas'), 'wb').write(b''.join(parts))

folder = os.path.join(work, 'shelf')
os.mkdir(folder)
dumps = [read(d) for d in dragon]
for k in range(2000):
    open(os.path.join(folder, '%04d.cas' % k), 'wb').write(dumps[k % len(dumps)])
EOF

big="$work/big.cas"
shelf="$work/shelf"
echo "inputs: $(stat -c %s "$big") bytes in one image; $(ls "$shelf" | wc -l) images," \
  "$(du -sb "$shelf" | cut -f1) bytes in the folder"
"$cas" verify "$big" | cut -c1-200 || true

cd "$shelf"
# -N runs the single-file commands without a shell; the folder needs one for its *.cas.
hyperfine -N --warmup 5 --min-runs 60 --ignore-failure --export-json "$work/big.json" \
  -n "cat 64 MiB" "cat $big" \
  -n "verify 64 MiB" "$cas verify $big"
hyperfine --warmup 3 --min-runs 30 --ignore-failure --export-json "$work/shelf.json" \
  -n "cat 2000 files" "cat $shelf/*.cas" \
  -n "verify 2000 files" "$cas verify $shelf/*.cas"

# Medians resist the outliers a shared machine produces; the ratio is against cat.
python3 - "$work/big.json" "$work/shelf.json" <<'EOF2'
import json, sys
print("| command | median ms | mean ms | user ms | system ms | median / cat |")
print("|---|---:|---:|---:|---:|---:|")
for path in sys.argv[1:]:
    results = json.load(open(path))["results"]
    base = results[0]["median"]
    for r in results:
        print("| %s | %.1f | %.1f | %.1f | %.1f | %.2f |" % (
            r["command"], r["median"] * 1e3, r["mean"] * 1e3, r["user"] * 1e3,
            r["system"] * 1e3, r["median"] / base))
EOF2
