// Crossing times of a tape signal turned into the bytes the machine wrote: leaders found
// by their rhythm, bits by the length of each cycle, blocks by the sync byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Where one block lies in the recording, in samples from its start.
struct TapeBlockPlace {
  double leader_start = 0; // the first cycle of the leader counted before the block
  // Where the leader starts as heard through noise: cycles in turn short and long with at most
  // two out of turn in any sixteen. Noise that breaks the count still leaves this.
  double leader_heard = 0;
  double sync_start = 0;     // the first cycle of the sync byte
  double end = 0;            // the end of the checksum's last cycle, or of the recording
  double fault = -1;         // the first cycle that fits neither bit, -1 when none did
  uint32_t leader_bytes = 0; // leader bytes written before the block
  // leader_start was found by following the leader back from the sync through the samples:
  // the tones before it are not this block's.
  bool leader_followed = false;
  // How clearly the block's least clear bit was heard: 0 on the line between the two cycle
  // lengths (or shapes), about 1 for a clean one. The two readings measure it each their own way.
  double weakest = 0;
  // The block was read through no slip and no bit below the reading's floor: its bits filled
  // exactly the cycles up to the byte after its checksum (the ROM always writes 0x55 there).
  // A block whose checksum matches but is not sure is not taken as the tape's: an 8-bit
  // checksum alone passes one piece of garbage in 256.
  bool sure = false;
};

struct TapeDecode {
  std::vector<uint8_t> stream;        // leaders and blocks as a .cas byte stream
  std::vector<TapeBlockPlace> places; // one per block in stream, in order
  bool ends_inside_block = false;     // the last place is a block the recording cuts short
};

// Decodes crossings as they come, keeping only those it may still look at (about one block's
// worth) and what it found: its memory does not grow with the length of the recording. The
// result is the same however the crossings are split between calls.
class TapeDecoder {
public:
  // sample_rate gives the nominal speed used until a leader has given the tape's own.
  explicit TapeDecoder(int sample_rate);
  ~TapeDecoder();
  // A search under way points into the decoder's own crossings: it stays where it is.
  TapeDecoder(const TapeDecoder &) = delete;
  TapeDecoder &operator=(const TapeDecoder &) = delete;

  // The next crossings, in samples, alternating in direction.
  void feed(const double *crossings, size_t count);
  // The end of the recording: what is left is decoded.
  void finish();
  // What was found; complete once finish() was called.
  const TapeDecode &result() const { return out_; }
  TapeDecode take() { return std::move(out_); }

  // The crossings still kept, numbered from the first of the recording.
  struct Window {
    std::vector<double> buf;
    size_t base = 0; // the number of buf[0]
    double operator[](size_t i) const { return buf[i - base]; }
    size_t size() const { return base + buf.size(); } // crossings seen so far
  };

private:
  struct Scanners;
  void run(bool final);
  void release(size_t before);

  Window t_;
  double one_, zero_; // the lengths of a 1 and a 0 cycle the next search starts from
  size_t from_ = 0;   // where the next search for a sync starts
  std::unique_ptr<Scanners> scanners_; // the search under way, if any
  bool done_ = false;
  TapeDecode out_;
};

// The whole list of crossings at once.
TapeDecode decode_tape(const std::vector<double> &crossings, int sample_rate);
