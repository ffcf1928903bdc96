// Importing a ten-minute tape recording beside reading the same samples with libsndfile
// alone, the same for a weak one (where every data block is read a second time) and for a clean
// one of files without end blocks (where nothing is read a second time), and exporting a
// 256 KiB image beside writing as many samples with libsndfile alone, in the same run. The
// recording is the real Dragon 32 one, over and over. Each import also reports the peak memory of
// doing it once in a process of its own (peak_rss_MB). Import watches the tones on a second
// core: Time is the time on the clock a user waits, CPU the whole process's, every thread's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sndfile.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cas_block.h"
#include "looped_recording.h"
#include "sound_file.h"
#include "tape_encode.h"
#include "tape_import.h"

namespace {

const std::string long_recording = "/tmp/zorvel-bench-10min.wav";
const std::string weak_recording = "/tmp/zorvel-bench-10min-weak.wav";
constexpr double minutes = 10;

// Builds the long recording once from the real one beside the project.
bool make_long_recording() {
  return write_looped_recording(ZORVEL_WAV_DIR "/dragon32_helloworld_real.wav", long_recording,
                                minutes * 60);
}

bool ready() {
  static const bool made = make_long_recording();
  return made;
}

// The long recording turned down to -42 dB and stored in 8 bits with sox's dither: the
// crossings lose most data blocks there, and the second reading gets them back.
bool weak_ready() {
  static const bool made =
      ready() &&
      std::system(
          ("sox -V1 -R " + long_recording + " -b 8 " + weak_recording + " gain -n -42").c_str()) ==
          0;
  return made;
}

const std::string no_end_recording = "/tmp/zorvel-bench-10min-no-end.wav";

// Files of a name block and four data blocks of 255 varied bytes with no end block, played by
// the export into ten minutes of clean sound: each file's last data block is followed at once
// by the next file's leader, and nothing in it is lost.
bool no_end_ready() {
  static const bool made = [] {
    CasImage image;
    std::vector<uint8_t> bytes;
    uint32_t x = 1;
    std::vector<uint8_t> data(255);
    for (int file = 0; encoded_length(image, EncodeOptions{44100}) < minutes * 60 * 44100; ++file) {
      const std::string name = "FILE" + std::to_string(file);
      std::vector<uint8_t> head(name.begin(), name.end());
      head.resize(8, ' ');
      head.insert(head.end(), {2, 0, 0, 0x30, 0, 0x30, 0});
      const auto add_block = [&](uint8_t type, const std::vector<uint8_t> &d) {
        bytes.insert(bytes.end(), 128, 0x55);
        bytes.insert(bytes.end(), {0x3C, type, static_cast<uint8_t>(d.size())});
        bytes.insert(bytes.end(), d.begin(), d.end());
        bytes.push_back(cas_checksum(type, static_cast<uint8_t>(d.size()), d.data()));
      };
      add_block(0x00, head);
      for (int b = 0; b < 4; ++b) {
        for (uint8_t &d : data)
          d = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
        add_block(0x01, data);
      }
      image = CasImage();
      image.parse_bytes(bytes.data(), bytes.size());
    }
    std::string reason;
    const SampleSource sound = [&](const SampleSink &put) {
      return encode_image(image, EncodeOptions{44100}, put);
    };
    return write_sound_file(no_end_recording, sound, 44100, 16, reason);
  }();
  return made;
}

// The peak resident memory of a child process that does work once, in MB, or -1.
template <typename Work> double peak_rss_mb(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

void read_samples(const std::string &path) {
  std::vector<int> buffer(16384);
  SF_INFO info{};
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  int64_t sum = 0;
  for (sf_count_t got; (got = sf_readf_int(f, buffer.data(), 16384)) > 0;)
    sum += buffer[static_cast<size_t>(got) - 1];
  benchmark::DoNotOptimize(sum);
  sf_close(f);
}

// The baseline: every sample read as libsndfile's 32-bit integers, the reading that serves
// every format, and nothing else. (Import reads 8- and 16-bit samples as libsndfile's shorts,
// which takes a third of this.)
void read_only(benchmark::State &state, const std::string &path) {
  for (auto _ : state)
    read_samples(path);
  state.counters["peak_rss_MB"] = peak_rss_mb([&] { read_samples(path); });
  state.counters["audio_s_per_s"] = benchmark::Counter(
      minutes * 60 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The whole import but writing the small image: read, filter, find crossings, decode, parse,
// and read again where blocks were lost.
void import_only(benchmark::State &state, const std::string &path) {
  size_t blocks = 0, good = 0;
  double again = 0;
  for (auto _ : state) {
    TapeImport r;
    std::string reason;
    if (!import_recording(path, ChannelChoice::automatic, r, reason))
      return state.SkipWithError(reason.c_str());
    blocks = r.image.blocks.size();
    again = static_cast<double>(r.frames_again) / r.sample_rate;
    good = 0;
    for (const CasBlock &b : r.image.blocks)
      good += cas_block_good(b) ? 1 : 0;
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["good_blocks"] = static_cast<double>(good);
  state.counters["read_again_s"] = again;
  state.counters["peak_rss_MB"] = peak_rss_mb([&] {
    TapeImport r;
    std::string reason;
    import_recording(path, ChannelChoice::automatic, r, reason);
  });
  state.counters["audio_s_per_s"] = benchmark::Counter(
      minutes * 60 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadSamplesOnly(benchmark::State &state) {
  if (!ready()) return state.SkipWithError("could not build the recording");
  read_only(state, long_recording);
}
BENCHMARK(BM_ReadSamplesOnly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_Import(benchmark::State &state) {
  if (!ready()) return state.SkipWithError("could not build the recording");
  import_only(state, long_recording);
}
BENCHMARK(BM_Import)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ReadWeakSamplesOnly(benchmark::State &state) {
  if (!weak_ready()) return state.SkipWithError("could not build the weak recording");
  read_only(state, weak_recording);
}
BENCHMARK(BM_ReadWeakSamplesOnly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ImportWeak(benchmark::State &state) {
  if (!weak_ready()) return state.SkipWithError("could not build the weak recording");
  import_only(state, weak_recording);
}
BENCHMARK(BM_ImportWeak)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ReadNoEndSamplesOnly(benchmark::State &state) {
  if (!no_end_ready()) return state.SkipWithError("could not build the recording");
  read_only(state, no_end_recording);
}
BENCHMARK(BM_ReadNoEndSamplesOnly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ImportNoEnd(benchmark::State &state) {
  if (!no_end_ready()) return state.SkipWithError("could not build the recording");
  import_only(state, no_end_recording);
}
BENCHMARK(BM_ImportNoEnd)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Import and the baseline read in turn within every iteration, so that a machine whose speed
// drifts from minute to minute (a shared virtual one) slows both alike: times_the_read is
// import's wall time over the read's, summed over the same iterations. The time shown is
// import's.
void BM_ImportTimesTheRead(benchmark::State &state) {
  if (!ready()) return state.SkipWithError("could not build the recording");
  using Clock = std::chrono::steady_clock;
  double read_s = 0, import_s = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    read_samples(long_recording);
    const auto read = Clock::now();
    TapeImport r;
    std::string reason;
    if (!import_recording(long_recording, ChannelChoice::automatic, r, reason))
      return state.SkipWithError(reason.c_str());
    const auto done = Clock::now();
    read_s += std::chrono::duration<double>(read - start).count();
    const double took = std::chrono::duration<double>(done - read).count();
    import_s += took;
    state.SetIterationTime(took);
  }
  state.counters["times_the_read"] = read_s > 0 ? import_s / read_s : 0;
}
BENCHMARK(BM_ImportTimesTheRead)->Unit(benchmark::kMillisecond)->MinTime(4)->UseManualTime();

const std::string export_out = "/tmp/zorvel-bench-export.wav";

// An image of 256 KiB: one machine-code file of 1,003 data blocks of varied bytes, about 22
// minutes of sound.
const CasImage &big_image() {
  static const CasImage image = [] {
    std::vector<uint8_t> bytes(128, 0x55);
    const auto add_block = [&](uint8_t type, const std::vector<uint8_t> &data) {
      unsigned sum = type + static_cast<unsigned>(data.size());
      bytes.insert(bytes.end(), {0x3C, type, static_cast<uint8_t>(data.size())});
      for (uint8_t d : data) {
        bytes.push_back(d);
        sum += d;
      }
      bytes.insert(bytes.end(), {static_cast<uint8_t>(sum), 0x55, 0x55});
    };
    add_block(0x00, {'B', 'I', 'G', ' ', ' ', ' ', ' ', ' ', 2, 0, 0, 0x30, 0, 0x30, 0});
    uint32_t x = 1;
    std::vector<uint8_t> data(255);
    for (int b = 0; b < 1003; ++b) {
      for (uint8_t &d : data)
        d = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
      add_block(0x01, data);
    }
    add_block(0xFF, {});
    bytes.resize(256 * 1024, 0x55); // the rest a trailing leader
    CasImage im;
    im.parse_bytes(bytes.data(), bytes.size());
    return im;
  }();
  return image;
}

// The baseline: as many samples as the export makes, written as a 16-bit WAV by libsndfile
// in the same pieces, and nothing else.
void BM_WriteSamplesOnly(benchmark::State &state) {
  const uint64_t total = encoded_length(big_image(), EncodeOptions{44100});
  std::vector<float> piece(16384, 0.5f);
  for (auto _ : state) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(export_out.c_str(), SFM_WRITE, &info);
    if (!f) return state.SkipWithError("cannot write the sound file");
    for (uint64_t done = 0; done < total; done += piece.size())
      sf_writef_float(f, piece.data(),
                      static_cast<sf_count_t>(std::min<uint64_t>(piece.size(), total - done)));
    sf_close(f);
  }
  std::remove(export_out.c_str());
  state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(total) / 44100 *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteSamplesOnly)->Unit(benchmark::kMillisecond)->MinTime(2);

// The whole export but reading the image: play it and write it as the command does.
void BM_Export(benchmark::State &state) {
  const CasImage &image = big_image();
  const EncodeOptions options{44100};
  const uint64_t total = encoded_length(image, options);
  for (auto _ : state) {
    std::string reason;
    const SampleSource sound = [&](const SampleSink &put) {
      return encode_image(image, options, put);
    };
    if (!write_sound_file(export_out, sound, 44100, 16, reason))
      return state.SkipWithError(reason.c_str());
  }
  std::remove(export_out.c_str());
  state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(total) / 44100 *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
