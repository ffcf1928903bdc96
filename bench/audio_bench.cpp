// Importing a ten-minute tape recording beside reading the same samples with libsndfile
// alone, in the same run. The recording is the real Dragon 32 one, over and over. Each also
// reports the peak memory of doing it once in a process of its own (peak_rss_MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sndfile.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tape_import.h"

namespace {

const std::string long_recording = "/tmp/zorvel-bench-10min.wav";
constexpr double minutes = 10;

// Builds the long recording once from the real one beside the project.
bool make_long_recording() {
  SF_INFO in_info{};
  SNDFILE *in = sf_open(ZORVEL_WAV_DIR "/dragon32_helloworld_real.wav", SFM_READ, &in_info);
  if (!in) return false;
  std::vector<short> one(static_cast<size_t>(in_info.frames));
  sf_readf_short(in, one.data(), in_info.frames);
  sf_close(in);
  SF_INFO out_info{};
  out_info.samplerate = in_info.samplerate;
  out_info.channels = 1;
  out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *out = sf_open(long_recording.c_str(), SFM_WRITE, &out_info);
  if (!out) return false;
  const double total = minutes * 60 * in_info.samplerate;
  for (double written = 0; written < total; written += static_cast<double>(one.size()))
    sf_writef_short(out, one.data(), static_cast<sf_count_t>(one.size()));
  sf_close(out);
  return true;
}

bool ready() {
  static const bool made = make_long_recording();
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

void read_samples() {
  std::vector<int> buffer(16384);
  SF_INFO info{};
  SNDFILE *f = sf_open(long_recording.c_str(), SFM_READ, &info);
  int64_t sum = 0;
  for (sf_count_t got; (got = sf_readf_int(f, buffer.data(), 16384)) > 0;)
    sum += buffer[static_cast<size_t>(got) - 1];
  benchmark::DoNotOptimize(sum);
  sf_close(f);
}

// The baseline: every sample read the way the import reads them, and nothing else.
void BM_ReadSamplesOnly(benchmark::State &state) {
  if (!ready()) return state.SkipWithError("could not build the recording");
  for (auto _ : state)
    read_samples();
  state.counters["peak_rss_MB"] = peak_rss_mb(read_samples);
  state.counters["audio_s_per_s"] = benchmark::Counter(
      minutes * 60 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadSamplesOnly)->Unit(benchmark::kMillisecond)->MinTime(2);

// The whole import but writing the small image: read, filter, find crossings, decode, parse.
void BM_Import(benchmark::State &state) {
  if (!ready()) return state.SkipWithError("could not build the recording");
  size_t blocks = 0;
  for (auto _ : state) {
    TapeImport r;
    std::string reason;
    if (!import_recording(long_recording, ChannelChoice::automatic, r, reason))
      return state.SkipWithError(reason.c_str());
    blocks = r.image.blocks.size();
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["peak_rss_MB"] = peak_rss_mb([] {
    TapeImport r;
    std::string reason;
    import_recording(long_recording, ChannelChoice::automatic, r, reason);
  });
  state.counters["audio_s_per_s"] = benchmark::Counter(
      minutes * 60 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
