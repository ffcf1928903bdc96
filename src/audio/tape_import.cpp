#include "tape_import.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <sndfile.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "cas_block.h"
#include "crossings.h"
#include "read_file.h"
#include "sound_stream.h"
#include "tape_reread.h"
#include "tone_watch.h"

namespace {

constexpr int lowest_rate = 8000;    // below this a 2400 Hz cycle is under four samples
constexpr int highest_rate = 768000; // the fastest converters; the filters' sums stay in range
constexpr sf_count_t chunk_frames = 16384;

struct SoundCloser {
  void operator()(SNDFILE *f) const { sf_close(f); }
};
using Sound = std::unique_ptr<SNDFILE, SoundCloser>;

// One channel on its way through: its crossings decoded as they are found, and where it
// carries tape tones. Nothing in it grows with the recording but what it found.
struct Listener {
  explicit Listener(int rate) : crossings(rate), decoder(rate), tones(rate) {}
  void finish() {
    crossings.finish();
    crossings.take_crossings(found);
    decoder.feed(found.data(), found.size());
    decoder.finish();
    tones.finish();
  }
  CrossingFinder crossings;
  TapeDecoder decoder;
  ToneWatch tones;
  std::vector<double> found; // reused from chunk to chunk
};

// What is wrong with a sample rate, said with its value and the rates that can be decoded;
// empty when nothing is.
std::string rate_problem(uint64_t rate) {
  if (rate < lowest_rate)
    return "sample rate of " + std::to_string(rate) +
           " Hz is too low for a tape signal (at least " + std::to_string(lowest_rate) + " Hz)";
  if (rate > highest_rate)
    return "sample rate of " + std::to_string(rate) + " Hz is too high to decode (at most " +
           std::to_string(highest_rate) + " Hz)";
  return "";
}

// The sample rate a WAV file's header claims, read before libsndfile sees the file (it
// refuses some rates with no word of which), or -1 when fd holds no WAV header with one.
int64_t wav_header_rate(int fd, uint64_t file_size) {
  unsigned char head[12];
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return -1;
  const bool big = std::memcmp(head, "RIFX", 4) == 0;
  if (!big && std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0 &&
      std::memcmp(head, "BW64", 4) != 0)
    return -1;
  if (std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  const auto word = [big](const unsigned char *p) {
    return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
               : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  };
  // Chunks in turn, their sizes taken as 64-bit offsets so that no size can wrap around.
  uint64_t at = 12;
  for (int chunks = 0; chunks < 64 && at + 8 <= file_size; ++chunks) {
    unsigned char chunk[16];
    if (::pread(fd, chunk, 8, static_cast<off_t>(at)) != 8) return -1;
    const uint64_t size = word(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 8 || ::pread(fd, chunk + 8, 8, static_cast<off_t>(at + 8)) != 8) return -1;
      return word(chunk + 12);
    }
    at += 8 + size + (size & 1);
  }
  return -1;
}

// Opens path for libsndfile without ever blocking on a pipe or a device.
Sound open_sound(const std::string &path, SF_INFO &info, int64_t &bytes, std::string &reason) {
  ReadFile file(path);
  if (!file.ok()) {
    reason = file.reason();
    return nullptr;
  }
  bytes = static_cast<int64_t>(file.size());
  const int64_t claimed = wav_header_rate(file.fd(), file.size());
  if (claimed >= 0 && !rate_problem(static_cast<uint64_t>(claimed)).empty()) {
    reason = rate_problem(static_cast<uint64_t>(claimed));
    return nullptr;
  }
  info = SF_INFO{};
  // libsndfile closes the descriptor from here on.
  Sound sound(sf_open_fd(file.release(), SFM_READ, &info, SF_TRUE));
  if (!sound) {
    reason = std::string("not a sound file libsndfile reads (") + sf_strerror(nullptr) + ")";
    return sound;
  }
  // Float samples read as integers are otherwise not scaled: all of them would be about 0.
  // Only for them: the flag sends integer files down a much slower path.
  if (sound_float_samples(info.format))
    sf_command(sound.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  return sound;
}

// Every chunk of the file, each finder's channel of it (its own, the right one or the mix)
// handed to hear(finder, samples, count); false when heard() says to stop.
template <typename Hear, typename Go>
bool each_chunk(SNDFILE *sound, const SF_INFO &info, ChannelChoice choice, size_t finders,
                Hear hear, Go go_on) {
  const size_t channels = static_cast<size_t>(info.channels);
  std::vector<int32_t> frame_buffer(static_cast<size_t>(chunk_frames) * channels);
  std::vector<int32_t> one(static_cast<size_t>(chunk_frames));
  IntFrames reader(sound, info);
  for (;;) {
    const sf_count_t got = reader.read(frame_buffer.data(), chunk_frames);
    if (got <= 0) return true;
    if (!go_on(got)) return false;
    const size_t n = static_cast<size_t>(got);
    if (channels == 1) {
      hear(0, frame_buffer.data(), n);
      continue;
    }
    if (choice == ChannelChoice::mix) {
      for (size_t i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (size_t c = 0; c < channels; ++c)
          sum += frame_buffer[i * channels + c];
        one[i] = static_cast<int32_t>(sum / static_cast<int64_t>(channels));
      }
      hear(0, one.data(), n);
      continue;
    }
    for (size_t f = 0; f < finders; ++f) {
      const size_t c = choice == ChannelChoice::right ? 1 : f;
      for (size_t i = 0; i < n; ++i)
        one[i] = frame_buffer[i * channels + c];
      hear(f, one.data(), n);
    }
  }
}

// Feeds every channel (or their mix) of the whole file to one finder each; false when
// progress stopped it. The tones are watched on another core, in a reading of the file of its
// own: watching them costs as much as finding the crossings, and neither needs the other.
// (Handing the samples or the crossings from one core to the other costs more than it saves.)
bool find_crossings(const std::string &path, int64_t bytes, SNDFILE *sound, const SF_INFO &info,
                    ChannelChoice choice, std::vector<std::unique_ptr<Listener>> &finders,
                    int64_t &frames, int64_t frames_said, const ImportProgress &progress) {
  SF_INFO again_info;
  int64_t again_bytes = 0;
  std::string reason;
  Sound again = open_sound(path, again_info, again_bytes, reason);
  // The same file, as far as can be told; otherwise the tones are watched here.
  if (again && (again_bytes != bytes || again_info.frames != info.frames ||
                again_info.channels != info.channels || again_info.samplerate != info.samplerate ||
                again_info.format != info.format))
    again.reset();
  std::atomic<bool> stop{false};
  std::exception_ptr failed;
  const auto watch = [&] {
    try {
      each_chunk(
          again.get(), info, choice, finders.size(),
          [&](size_t f, const int32_t *samples, size_t n) { finders[f]->tones.feed(samples, n); },
          [&](sf_count_t) { return !stop.load(std::memory_order_relaxed); });
    } catch (...) {
      failed = std::current_exception();
    }
  };
  std::thread watcher;
  if (again) {
    try {
      watcher = std::thread(watch);
    } catch (const std::system_error &) {
      // No thread to be had: the tones are watched here.
    }
  }
  // Whatever ends this reading ends the watcher's too.
  struct Join {
    std::thread &t;
    std::atomic<bool> &stop;
    ~Join() {
      if (!t.joinable()) return;
      stop = true;
      t.join();
    }
  } join{watcher, stop};
  const bool apart = watcher.joinable();
  frames = 0;
  const bool whole = each_chunk(
      sound, info, choice, finders.size(),
      [&](size_t f, const int32_t *samples, size_t n) {
        Listener &l = *finders[f];
        l.crossings.feed(samples, n);
        l.crossings.take_crossings(l.found);
        l.decoder.feed(l.found.data(), l.found.size());
        if (!apart) l.tones.feed(samples, n);
      },
      [&](sf_count_t got) {
        frames += got;
        return !progress || progress(frames, frames_said);
      });
  if (!whole) return false;
  if (apart) {
    watcher.join();
    if (failed) std::rethrow_exception(failed);
  }
  for (const std::unique_ptr<Listener> &f : finders)
    f->finish();
  return true;
}

// How far tape tones around a block still belong to it. After the checksum the machine writes
// one more leader byte (and the next block's first, when it follows at once): 2 bytes and the
// watch's own window. Before it, a block that follows a motor start has a long leader that noise
// may have hidden from the decoder's count. Tones that run into a leader the decoder counted
// short are taken for it as far back as a leader goes (256 bytes and then some); where noise
// broke the count, the leader as the decoder heard it through the noise is the block's. A count
// as long as the machine's own leader hid nothing: the tones before it are something else, a
// block that was lost, say, and are not the next block's to take. Nor are they when the leader
// was followed back through the samples to where it starts.
constexpr double tail_seconds = 0.02;
constexpr double leader_seconds = 3;
constexpr uint32_t whole_leader = 128;    // the leader bytes the ROM writes after a motor start
constexpr double shortest_seconds = 0.03; // under this, too short for any block's bytes
// Tones that run on after a block's tail are the next block's, written at once, even when they
// are short: an end block and its leader last about 40 ms.
constexpr double run_on_seconds = 0.01;
constexpr uint32_t block_gap_leader = 2; // leader bytes between blocks written back to back
constexpr double quietest = 1.0 / 25;    // tones 14 dB below the blocks' are not this tape's

// The parts of the tape tones that no block found in them accounts for.
std::vector<SoundStretch> unread_tones(const std::vector<SoundStretch> &tones,
                                       const TapeDecode &tape, int rate) {
  const double window = rate / 100.0;
  struct Span {
    double from, to;
  };
  std::vector<Span> covered;
  double level = 0; // of the loudest tones with a block in them
  for (const TapeBlockPlace &p : tape.places) {
    double from = p.leader_heard - window;
    for (const SoundStretch &s : tones) {
      if (s.end < p.leader_start - window || s.start > p.end) continue;
      level = std::max(level, s.level);
      if (p.leader_bytes > block_gap_leader && p.leader_bytes < whole_leader &&
          !p.leader_followed && s.start < from)
        from = std::max(s.start, p.leader_start - leader_seconds * rate);
    }
    covered.push_back({from, p.end + tail_seconds * rate});
  }
  std::vector<SoundStretch> unread;
  for (const SoundStretch &s : tones) {
    if (s.level < level * quietest) continue;
    // What is left of s once every block's span is taken out; the spans are in order.
    double at = s.start;
    bool after_block = false; // at is where a block's tones end
    const auto keep = [&](double to) {
      const double shortest = after_block ? run_on_seconds : shortest_seconds;
      if (to - at >= shortest * rate) unread.push_back({at, to, s.level});
    };
    for (const Span &c : covered) {
      if (c.to <= at || c.from >= s.end) continue;
      if (c.from > at) keep(c.from);
      after_block = c.to > at;
      at = std::max(at, c.to);
    }
    if (at < s.end) keep(s.end);
  }
  return unread;
}

// One block as the decoder found it, with its bytes (type, length, data, checksum).
struct FoundBlock {
  TapeBlockPlace place;
  std::vector<uint8_t> bytes;
  bool good = false;             // its checksum matches and it was read surely
  bool checksum_matches = false; // good, or read through a slip or a bit too weak to trust
  bool cut = false;              // the recording ends inside it
};

std::vector<FoundBlock> found_blocks(const TapeDecode &tape) {
  std::vector<FoundBlock> out;
  const std::vector<uint8_t> &s = tape.stream;
  size_t at = 0;
  for (size_t i = 0; i < tape.places.size(); ++i) {
    FoundBlock f;
    f.place = tape.places[i];
    at = std::min(s.size(), at + f.place.leader_bytes + 1);
    const bool last = i + 1 == tape.places.size();
    size_t size = at + 1 < s.size() ? 3u + s[at + 1] : s.size() - at;
    if (last && tape.ends_inside_block) size = s.size() - at;
    size = std::min(size, s.size() - at);
    f.bytes.assign(s.begin() + static_cast<std::ptrdiff_t>(at),
                   s.begin() + static_cast<std::ptrdiff_t>(at + size));
    f.cut = last && tape.ends_inside_block;
    f.checksum_matches = !f.cut && f.bytes.size() >= 3 && f.bytes.size() == 3u + f.bytes[1] &&
                         cas_checksum(f.bytes[0], f.bytes[1], f.bytes.data() + 2) == f.bytes.back();
    f.good = f.checksum_matches && f.place.sure;
    out.push_back(std::move(f));
    at += size;
  }
  return out;
}

TapeDecode as_tape(const std::vector<FoundBlock> &blocks) {
  TapeDecode tape;
  for (const FoundBlock &f : blocks) {
    tape.stream.insert(tape.stream.end(), f.place.leader_bytes, cas_leader_byte);
    tape.stream.push_back(cas_sync_byte);
    tape.stream.insert(tape.stream.end(), f.bytes.begin(), f.bytes.end());
    tape.places.push_back(f.place);
  }
  tape.ends_inside_block = !blocks.empty() && blocks.back().cut;
  return tape;
}

// Where blocks start in samples (those from first on), found in crossings with little of the hiss
// taken out: on a tape whose highs are dulled (a worn or tilted head) the lobes of the 1s narrow,
// and the usual filter smooths them away, while the machine, timing edges as they come, still
// reads it.
TapeDecode dulled_decode(const std::vector<int32_t> &samples, int64_t first, int rate) {
  CrossingFinder finder(rate, CrossingFinder::Hiss::little);
  finder.feed(samples.data(), samples.size());
  finder.finish();
  std::vector<double> t;
  finder.take_crossings(t);
  for (double &c : t)
    c += static_cast<double>(first);
  return decode_tape(t, rate);
}

// Frames [from, to) of one channel (-1: the mix of all) read again from the file; empty when
// the file cannot go back to them.
std::vector<int32_t> channel_samples(SNDFILE *sound, const SF_INFO &info, int channel, int64_t from,
                                     int64_t to) {
  std::vector<int32_t> out;
  if (to <= from || sf_seek(sound, from, SEEK_SET) != from) return out;
  const int channels = info.channels;
  std::vector<int32_t> buffer(static_cast<size_t>(chunk_frames) * channels);
  out.reserve(static_cast<size_t>(to - from));
  IntFrames reader(sound, info);
  for (int64_t left = to - from; left > 0;) {
    const sf_count_t got = reader.read(buffer.data(), std::min<int64_t>(left, chunk_frames));
    if (got <= 0) break;
    left -= got;
    for (sf_count_t i = 0; i < got; ++i) {
      if (channel >= 0) {
        out.push_back(buffer[static_cast<size_t>(i * channels + channel)]);
        continue;
      }
      int64_t sum = 0;
      for (int c = 0; c < channels; ++c)
        sum += buffer[static_cast<size_t>(i * channels + c)];
      out.push_back(static_cast<int32_t>(sum / channels));
    }
  }
  return out;
}

// The part of a stretch of unread tones a second reading looks at in one go, in seconds.
constexpr double stretch_piece = 3;
constexpr double stretch_lock = 0.8; // where in such a part its leader is looked for
// A sync read again this close to where the decoder put it is the same block's, in seconds.
constexpr double same_sync = 0.01;
// How soon after a block the sync of one written at once comes: two leader bytes at a slow
// machine's speed and then some, in seconds.
constexpr double next_sync = 0.03;
// The two leader bytes after a block, at the fastest usual speed: what the phase is taken from
// when the block after it is looked for (the sync and data beyond would throw it off).
constexpr double two_leader_bytes = 0.0095;

// Where the crossing decoder lost blocks (a bad block, tape tones with no block, a data block
// with no block after it), reads that part of the recording again, bit by bit against the
// shapes of both cycles, and takes what comes out with a good checksum in place of what was
// lost. Only those parts of the file are read again, one at a time, so the memory stays that
// of one of them. going_on hears before every part read again how much of this reading is done
// (from 0 to 1); when it answers false the reading stops and false is returned.
using GoingOn = std::function<bool(double part)>;
bool reread_lost(SNDFILE *sound, const SF_INFO &info, int channel, int64_t frames,
                 const std::vector<SoundStretch> &tones, TapeImport &r, const GoingOn &going_on) {
  std::vector<FoundBlock> blocks = found_blocks(r.tape);
  const double rate = info.samplerate;
  const auto again_from = [&](int64_t a, int64_t b) {
    r.frames_again += std::max<int64_t>(0, b - a);
    return channel_samples(sound, info, channel, a, b);
  };
  const auto look = [&](const RereadPlace &at, double from, double to) {
    const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(from));
    const int64_t b = std::min<int64_t>(frames, static_cast<int64_t>(to));
    return reread_blocks(again_from(a, b), a, info.samplerate, at);
  };
  // Whether tape tones that no block accounts for go on past the tail of block i: only then
  // may a block written at once after it have been lost. A file without an end block, or a
  // gap where the motor stopped, falls silent there; or the next block's leader, heard from
  // the tail on, fills what follows.
  const auto tones_go_on = [&](size_t i) {
    const double end = blocks[i].place.end, tail = end + tail_seconds * rate;
    if (i + 1 < blocks.size() && blocks[i + 1].place.leader_heard <= tail) return false;
    return std::any_of(tones.begin(), tones.end(), [&](const SoundStretch &s) {
      return s.start <= end + next_sync * rate && s.end > tail;
    });
  };
  // Where to read a block again whose sync the decoder found: the speed from the tape before it,
  // the phase from its leader.
  const auto at_sync = [&](double sync, double leader_start) {
    RereadPlace at;
    at.speed_from = sync - speed_reach * rate;
    at.speed_to = at.leader_to = sync;
    at.leader_from = std::max(leader_start, sync - lock_reach * rate);
    at.sync_by = sync + same_sync * rate;
    return at;
  };
  // Where to look for a block written at once after one that ends at end: on its timing, the
  // phase from the two leader bytes between them.
  const auto after_block = [&](double end) {
    RereadPlace at;
    at.speed_from = end - speed_reach * rate;
    at.speed_to = at.leader_from = end;
    at.leader_to = end + two_leader_bytes * rate;
    at.sync_by = end + next_sync * rate;
    return at;
  };
  bool changed = false;
  // Blocks read again take the place of the bad blocks they overlap, never of a good one.
  // followed: whether the blocks' leaders were followed back through the samples to where they
  // start; otherwise tones before a leader counted short are taken for it, as far as one goes.
  const auto take = [&](std::vector<RereadBlock> &again, bool followed = true) {
    std::sort(again.begin(), again.end(), [](const RereadBlock &a, const RereadBlock &b) {
      return a.sync_start < b.sync_start;
    });
    const double near = same_sync * rate;
    for (RereadBlock &b : again) {
      const auto overlaps = [&](const FoundBlock &f) {
        return f.place.sync_start < b.end && f.place.end > b.sync_start - near;
      };
      if (std::any_of(blocks.begin(), blocks.end(), [&](const FoundBlock &f) {
            return f.good && f.place.sync_start < b.end && f.place.end > b.sync_start;
          }))
        continue; // what reads well on its own stays as it was
      FoundBlock read;
      read.place.leader_start = read.place.leader_heard = b.leader_start;
      read.place.leader_bytes = b.leader_bytes;
      read.place.leader_followed = followed;
      read.place.sync_start = b.sync_start;
      read.place.end = b.end;
      read.place.weakest = b.weakest;
      read.place.sure = true;
      read.bytes = std::move(b.bytes);
      read.good = read.checksum_matches = true;
      // The bad block read again keeps the longer of the two leaders counted before it.
      std::vector<FoundBlock> kept;
      for (FoundBlock &f : blocks) {
        // A good block just before it (two leader bytes may last less than near) stays.
        if (f.good || !overlaps(f)) {
          kept.push_back(std::move(f));
          continue;
        }
        if (std::abs(f.place.sync_start - b.sync_start) < near) {
          read.place.leader_start = std::min(read.place.leader_start, f.place.leader_start);
          read.place.leader_heard = std::min(read.place.leader_heard, f.place.leader_heard);
          read.place.leader_bytes = std::max(read.place.leader_bytes, f.place.leader_bytes);
        }
      }
      const auto after = std::find_if(kept.begin(), kept.end(), [&](const FoundBlock &f) {
        return f.place.sync_start > read.place.sync_start;
      });
      kept.insert(after, std::move(read));
      blocks = std::move(kept);
      changed = true;
    }
  };

  // Three turns, each a third of the reading: how far the turn is, k of n done.
  const auto still = [&](int turn, size_t k, size_t n) {
    return going_on((turn + static_cast<double>(k) / std::max<size_t>(1, n)) / 3);
  };
  // Bad blocks, and data blocks with no block after them. A block read again may itself be a
  // data block with none after it: its next is looked for in a round of its own, and so on, so
  // that a run of blocks lost one after another comes back block by block, each read on the
  // timing of the one before (two leader bytes between them give too little to lock on).
  std::vector<RereadBlock> again;
  std::vector<double> looked_after; // syncs of the data blocks whose next was looked for
  for (bool first_round = true;; first_round = false) {
    again.clear();
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (!(first_round ? still(0, i, blocks.size()) : still(1, 0, 1))) return false;
      const FoundBlock &f = blocks[i];
      if (f.good) {
        // A data block is followed at once by another block or the end block, unless the file
        // has gaps or no end block: where none was found but tones go on, the one right after
        // it is looked for.
        const bool alone = f.bytes[0] == 0x01 &&
                           (i + 1 == blocks.size() ||
                            blocks[i + 1].place.sync_start > f.place.end + next_sync * rate) &&
                           tones_go_on(i);
        if (!alone || std::find(looked_after.begin(), looked_after.end(), f.place.sync_start) !=
                          looked_after.end())
          continue;
        looked_after.push_back(f.place.sync_start);
        const RereadPlace at = after_block(f.place.end);
        for (RereadBlock &b :
             look(at, at.speed_from - rate / 100, at.sync_by + longest_block * rate))
          again.push_back(std::move(b));
        continue;
      }
      if (!first_round) continue;
      const double sync = f.place.sync_start;
      // From as far back as its leader may go, so that the leader can be followed back whole.
      const double from =
          std::max(i > 0 ? blocks[i - 1].place.end : 0, sync - leader_seconds * rate);
      const RereadPlace at = at_sync(sync, f.place.leader_start);
      // The block itself, and those written at once after it.
      bool chain = false;
      for (RereadBlock &b :
           look(at, std::min(from, at.speed_from - rate / 100), sync + longest_block * rate)) {
        chain = chain || std::abs(b.sync_start - sync) < same_sync * rate;
        if (chain) again.push_back(std::move(b));
      }
    }
    const bool changed_before = changed;
    changed = false;
    take(again);
    const bool grew = changed;
    changed = changed || changed_before;
    if (!grew) break;
  }

  // Tones left unread right before a block are most often its own leader, counted short by
  // the decoder where noise broke it; and tones before a leader counted short are taken for
  // it as far back as a leader goes, which would hide a block lost there. Either way the leader
  // is followed back from the sync once more, and then only it is the block's.
  std::vector<SoundStretch> unread = unread_tones(tones, as_tape(blocks), info.samplerate);
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!still(1, i, blocks.size())) return false;
    FoundBlock &f = blocks[i];
    const double heard = f.place.leader_heard;
    const bool short_count = f.place.leader_bytes > block_gap_leader &&
                             f.place.leader_bytes < whole_leader && !f.place.leader_followed;
    const std::vector<SoundStretch> &before = short_count ? tones : unread;
    const bool after_tones = std::any_of(before.begin(), before.end(), [&](const SoundStretch &s) {
      return s.start < heard && s.end >= heard - rate / 50;
    });
    if (!f.good || !after_tones) continue;
    const double sync = f.place.sync_start;
    RereadPlace at;
    at.speed_from = sync - speed_reach * rate;
    at.speed_to = at.leader_to = at.sync_by = sync;
    at.leader_from = sync - lock_reach * rate;
    double start = 0;
    uint32_t bytes = 0;
    const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(sync - leader_seconds * rate));
    if (!reread_leader(again_from(from, static_cast<int64_t>(sync) + 1), from, info.samplerate, at,
                       sync, start, bytes))
      continue;
    if (start < f.place.leader_start) {
      f.place.leader_start = start;
      f.place.leader_heard = std::min(heard, start);
      f.place.leader_bytes = std::max(f.place.leader_bytes, bytes);
    }
    f.place.leader_followed = true;
    changed = true;
  }
  if (changed) unread = unread_tones(tones, as_tape(blocks), info.samplerate);

  // Tones with no block: blocks whose sync the decoder never found.
  again.clear();
  for (size_t i = 0; i < unread.size(); ++i) {
    if (!still(2, i, unread.size())) return false;
    const SoundStretch &s = unread[i];
    for (double from = s.start; from < s.end;) {
      const double to = std::min(s.end, from + stretch_piece * rate);
      RereadPlace at;
      at.speed_from = at.leader_from = from;
      at.speed_to = at.leader_to = std::min(to, from + stretch_lock * rate);
      at.sync_by = to;
      std::vector<RereadBlock> got = look(at, from - rate / 100, to + longest_block * rate);
      from = got.empty() ? to : std::max(to, got.back().end);
      for (RereadBlock &b : got)
        again.push_back(std::move(b));
    }
  }
  const bool before_stretches = changed;
  changed = false;
  take(again);
  // Tones that still gave no block or a bad one may be a dulled tape's: its syncs are found as
  // above, and each block there is read as a bad block is.
  again.clear();
  std::vector<SoundStretch> lost;
  if (CrossingFinder::hiss_differs(info.samplerate)) {
    lost = unread_tones(tones, as_tape(blocks), info.samplerate);
    for (const FoundBlock &f : blocks)
      if (!f.good) lost.push_back({f.place.leader_start, f.place.end, 0});
  }
  // In parts, as the stretches above, so that memory stays that of one part: each decoded with
  // a second of what comes before it (a leader the sync needs), each sync read on as far as a part
  // goes, then on from the last block read while blocks follow at once.
  for (const SoundStretch &s : lost)
    for (double from = s.start; from < s.end; from += stretch_piece * rate) {
      if (!going_on(1)) return false;
      const double to = std::min(s.end, from + stretch_piece * rate);
      const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(from - rate));
      const int64_t b = std::min<int64_t>(frames, static_cast<int64_t>(to + longest_block * rate));
      for (FoundBlock &f : found_blocks(dulled_decode(again_from(a, b), a, info.samplerate))) {
        const TapeBlockPlace &p = f.place;
        // Another part's (a stretch may begin just past the sync of a block whose bytes lie in it).
        if (p.sync_start < from - next_sync * rate || p.sync_start >= to) continue;
        if (f.good && cas_known_type(f.bytes[0])) {
          // Read surely from its edges, as the first reading takes a block.
          RereadBlock read;
          read.bytes = std::move(f.bytes);
          // Its leader as far back as it was heard through noise: the tones there are its own.
          read.leader_start = p.leader_heard;
          read.sync_start = p.sync_start;
          read.end = p.end;
          read.leader_bytes = p.leader_bytes;
          read.weakest = p.weakest;
          again.push_back(std::move(read));
          continue;
        }
        // A sync the first reading found too was read again there already.
        double sync = p.sync_start;
        if (std::any_of(blocks.begin(), blocks.end(), [&](const FoundBlock &k) {
              return std::abs(k.place.sync_start - sync) < same_sync * rate;
            }))
          continue;
        RereadPlace at = at_sync(sync, p.leader_start);
        // The block itself, and those written at once after it (their leaders too short for a
        // sync to be trusted without a good block).
        for (bool chain = false;;) {
          const double until = sync + stretch_piece * rate, before = sync;
          double last = -1; // where the last block read ends
          for (RereadBlock &got :
               look(at, at.speed_from - rate / 100, until + longest_block * rate)) {
            chain = chain || std::abs(got.sync_start - sync) < same_sync * rate;
            if (!chain) continue;
            last = got.end;
            again.push_back(std::move(got));
          }
          // On past the part while blocks still follow at once, on the last one's timing.
          if (last <= before || last < until - longest_block * rate) break;
          at = after_block(last);
          sync = last;
          chain = true;
        }
      }
    }
  take(again, false);
  // A block whose checksum matches but whose reading is not sure, and that no second reading
  // replaced, is not the tape's for certain: it is left out, its tones said as unread, rather
  // than passed to the model, which would count it good.
  const size_t before_unsure = blocks.size();
  blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                              [](const FoundBlock &f) { return f.checksum_matches && !f.good; }),
               blocks.end());
  changed = changed || blocks.size() != before_unsure;
  if (changed) unread = unread_tones(tones, as_tape(blocks), info.samplerate);
  if (!changed && !before_stretches) return true;
  r.tape = as_tape(blocks);
  r.image = CasImage();
  r.image.parse_bytes(r.tape.stream.data(), r.tape.stream.size());
  r.unread = std::move(unread);
  return true;
}

// What the first reading of one channel found.
void first_reading(Listener &l, int rate, TapeImport &r) {
  r.tape = l.decoder.take();
  r.strength = l.crossings.strength();
  r.image.parse_bytes(r.tape.stream.data(), r.tape.stream.size());
  r.unread = unread_tones(l.tones.stretches(), r.tape, rate);
}

// Blocks the first reading took as the tape's.
size_t sure_blocks(const TapeDecode &tape) {
  const std::vector<FoundBlock> blocks = found_blocks(tape);
  return static_cast<size_t>(
      std::count_if(blocks.begin(), blocks.end(), [](const FoundBlock &f) { return f.good; }));
}

bool import_into(const std::string &path, ChannelChoice choice, TapeImport &r, std::string &reason,
                 const ImportProgress &progress) {
  SF_INFO info;
  int64_t bytes = 0;
  Sound sound = open_sound(path, info, bytes, reason);
  if (!sound) return false;
  // Whatever the container, the rate is checked again as libsndfile read it.
  reason = rate_problem(static_cast<uint64_t>(std::max(0, info.samplerate)));
  if (!reason.empty()) return false;
  if (info.channels < 1) {
    reason = "has no channels";
    return false;
  }
  if (choice == ChannelChoice::right && info.channels < 2) {
    reason = "has no right channel (it is mono)";
    return false;
  }
  r.sample_rate = info.samplerate;
  r.channels = info.channels;
  r.frames_said = info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : 0;

  // Each channel is decoded on its own when the choice is left open.
  const bool every = choice == ChannelChoice::automatic && info.channels > 1;
  std::vector<std::unique_ptr<Listener>> finders;
  for (int c = 0; c < (every ? info.channels : 1); ++c)
    finders.push_back(std::make_unique<Listener>(info.samplerate));
  // The work as progress hears it: the frames of the first reading, then a share of them for
  // the second, which reads again only where the first lost something.
  const int64_t second_share = r.frames_said / 4, work = r.frames_said + second_share;
  const ImportProgress first_part = [&](int64_t frames, int64_t) {
    return !progress || progress(work > 0 ? std::min(frames, r.frames_said) : frames, work);
  };
  if (!find_crossings(path, bytes, sound.get(), info, choice, finders, r.frames, r.frames_said,
                      first_part)) {
    reason = import_stopped;
    return false;
  }

  r.channel = choice == ChannelChoice::mix && info.channels > 1 ? -1
              : choice == ChannelChoice::right                  ? 1
                                                                : 0;
  // The channel that gives the most is chosen by the first reading, and only it is read a
  // second time: a second reading of every channel would read the file channels times over.
  first_reading(*finders[0], info.samplerate, r);
  for (size_t c = 1; c < finders.size(); ++c) {
    TapeImport other;
    first_reading(*finders[c], info.samplerate, other);
    const size_t g = sure_blocks(other.tape), best = sure_blocks(r.tape);
    const bool better =
        g > best ||
        (g == best &&
         (other.image.blocks.size() > r.image.blocks.size() ||
          (other.image.blocks.size() == r.image.blocks.size() && other.strength > r.strength)));
    if (better) {
      r.image = std::move(other.image);
      r.tape = std::move(other.tape);
      r.strength = other.strength;
      r.unread = std::move(other.unread);
      r.channel = static_cast<int>(c);
    }
  }
  const GoingOn going_on = [&](double part) {
    if (!progress) return true;
    if (work == 0) return progress(r.frames, 0);
    return progress(r.frames_said + static_cast<int64_t>(part * static_cast<double>(second_share)),
                    work);
  };
  const Listener &chosen = *finders[every ? static_cast<size_t>(r.channel) : 0];
  // The end of the work is always heard, so that a bar shown ends full.
  if (!reread_lost(sound.get(), info, r.channel, r.frames, chosen.tones.stretches(), r, going_on) ||
      !going_on(1)) {
    reason = import_stopped;
    return false;
  }
  return true;
}

} // namespace

const char *const import_stopped = "decoding stopped before the end";

std::vector<int32_t> recording_part(const std::string &path, int channel, int64_t from,
                                    int64_t to) {
  SF_INFO info;
  int64_t bytes = 0;
  std::string reason;
  const Sound sound = open_sound(path, info, bytes, reason);
  if (!sound || channel >= info.channels || from < 0) return {};
  try {
    return channel_samples(sound.get(), info, channel, from, std::min<int64_t>(to, info.frames));
  } catch (const std::bad_alloc &) {
    return {};
  }
}

bool import_recording(const std::string &path, ChannelChoice choice, TapeImport &r,
                      std::string &reason, const ImportProgress &progress) {
  // A recording longer than memory holds fails like any unreadable file.
  try {
    return import_into(path, choice, r, reason, progress);
  } catch (const std::bad_alloc &) {
    reason = std::strerror(ENOMEM);
    return false;
  }
}
