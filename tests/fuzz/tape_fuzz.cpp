// Fuzz target for the tape decoder: whatever the samples, finding crossings and decoding
// never crash or hang, the chunks the samples and the crossings arrive in change nothing, and
// what the decoder reports agrees with the stream it hands to the model; reading them a second
// time gives only whole blocks with good checksums.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cas_block.h"
#include "cas_image.h"
#include "crossings.h"
#include "tape_decode.h"
#include "tape_reread.h"

namespace {

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "tape_fuzz: %s\n", what);
  std::abort();
}

} // namespace

// The first byte picks the sample rate and the chunk size; the rest are 16-bit samples.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000};
  const int rate = rates[data[0] % 6];
  const size_t chunk = 1 + (data[0] >> 3) * 37u;
  std::vector<int32_t> samples((size - 1) / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t s;
    std::memcpy(&s, data + 1 + 2 * i, 2);
    samples[i] = static_cast<int32_t>(s) * 65536;
  }

  CrossingFinder whole(rate), pieces(rate);
  whole.feed(samples.data(), samples.size());
  whole.finish();
  for (size_t at = 0; at < samples.size(); at += chunk)
    pieces.feed(samples.data() + at, std::min(chunk, samples.size() - at));
  pieces.finish();
  check(whole.crossings() == pieces.crossings(), "crossings depend on how samples arrive");
  const std::vector<double> &t = whole.crossings();
  for (size_t i = 1; i < t.size(); ++i)
    check(t[i] > t[i - 1] - 1, "crossings out of order");

  const TapeDecode tape = decode_tape(t, rate);
  // The decoder fed as the import feeds it, a piece at a time, keeps only what it needs and
  // must find exactly the same.
  TapeDecoder streamed(rate);
  for (size_t at = 0; at < t.size(); at += chunk)
    streamed.feed(t.data() + at, std::min(chunk, t.size() - at));
  streamed.finish();
  const TapeDecode &same = streamed.result();
  check(same.stream == tape.stream && same.ends_inside_block == tape.ends_inside_block &&
            same.places.size() == tape.places.size(),
        "the decoder's findings depend on how crossings arrive");
  for (size_t i = 0; i < tape.places.size(); ++i) {
    const TapeBlockPlace &a = tape.places[i], &b = same.places[i];
    check(a.leader_start == b.leader_start && a.leader_heard == b.leader_heard &&
              a.sync_start == b.sync_start && a.end == b.end && a.fault == b.fault &&
              a.leader_bytes == b.leader_bytes,
          "a block's place depends on how crossings arrive");
  }
  CasImage image;
  image.parse_bytes(tape.stream.data(), tape.stream.size());
  const size_t whole_blocks = tape.places.size() - (tape.ends_inside_block ? 1 : 0);
  check(image.blocks.size() == whole_blocks, "the model finds other blocks than reported");
  check((image.parse_end.stop == ParseStop::truncated_block) == tape.ends_inside_block,
        "a cut block is not where the stream ends");
  check(tape.ends_inside_block || image.parse_end.stop == ParseStop::clean_end,
        "the stream has bytes the model cannot read");
  for (size_t i = 0; i < tape.places.size(); ++i) {
    const TapeBlockPlace &p = tape.places[i];
    check(p.leader_heard <= p.leader_start && p.leader_start <= p.sync_start &&
              p.sync_start < p.end,
          "a block's place is muddled");
    check(p.fault < 0 || (p.fault >= p.sync_start && p.fault < p.end), "a fault outside its block");
    check(i == 0 || tape.places[i - 1].sync_start < p.sync_start, "blocks out of order");
  }

  // The second reading, over the whole of the samples as a stretch of tones and at every
  // block the decoder found: whatever it gives is a whole block with a good checksum, in order
  // and within the samples.
  const double n = static_cast<double>(samples.size());
  std::vector<RereadPlace> places = {{0, n / 2, 0, n / 2, n}};
  for (const TapeBlockPlace &p : tape.places)
    places.push_back({p.sync_start - rate * 0.3, p.sync_start, p.leader_start, p.sync_start,
                      p.sync_start + rate * 0.01});
  for (const RereadPlace &at : places) {
    for (const RereadBlock &b : reread_blocks(samples, 0, rate, at)) {
      check(b.bytes.size() >= 3 && b.bytes.size() == 3u + b.bytes[1] &&
                cas_checksum(b.bytes[0], b.bytes[1], b.bytes.data() + 2) == b.bytes.back(),
            "a block read again without its checksum");
      check(0 <= b.leader_start && b.leader_start <= b.sync_start && b.sync_start < b.end &&
                b.end <= n,
            "a block read again lies outside its samples");
    }
    double start = 0;
    uint32_t bytes = 0;
    if (reread_leader(samples, 0, rate, at, at.leader_to, start, bytes))
      check(start <= at.leader_to, "a leader that starts after its sync");
  }
  return 0;
}
