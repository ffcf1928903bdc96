// Plotting a recording beside importing it, in the same run: the picture decodes as import does
// and reads the samples once more for the envelope. Also the envelope of an hour of sound: how
// big it is and how long the window's redraw takes to get its columns, and the peak memory of
// plotting and of importing an hour in processes of their own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sndfile.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "looped_recording.h"
#include "tape_plot.h"

namespace {

constexpr double ten_minutes = 600, an_hour = 3600;

// The damaged real recording over and over, so that every copy has a bad block to look at.
std::string make_recording(double seconds) {
  const std::string path = "/tmp/zorvel-plot-bench-" + std::to_string(int(seconds)) + ".wav";
  if (!write_looped_recording(ZORVEL_WAV_DIR "/dragon32_helloworld_real_dropout.wav", path,
                              seconds))
    return "";
  return path;
}

const std::string &recording(double seconds) {
  static const std::string ten = make_recording(ten_minutes);
  static std::string hour;
  if (seconds > ten_minutes && hour.empty()) hour = make_recording(an_hour);
  return seconds > ten_minutes ? hour : ten;
}

bool plot(const std::string &path, PlotFormat format) {
  TapePicture picture;
  std::string reason, bytes;
  return load_tape_picture(path, ChannelChoice::automatic, picture, reason) &&
         draw_tape_plot(picture, PlotRequest{}, format, bytes, reason);
}

bool import(const std::string &path) {
  TapeImport r;
  std::string reason;
  return import_recording(path, ChannelChoice::automatic, r, reason);
}

// Each round imports, then plots; the benchmark's time is the plot's, x_import its ratio.
void plot_beside_import(benchmark::State &state, PlotFormat format) {
  const std::string &path = recording(ten_minutes);
  if (path.empty()) return state.SkipWithError("could not build the recording");
  using clock = std::chrono::steady_clock;
  double imported = 0, plotted = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    if (!import(path)) return state.SkipWithError("import failed");
    const auto t1 = clock::now();
    if (!plot(path, format)) return state.SkipWithError("plot failed");
    const auto t2 = clock::now();
    imported += std::chrono::duration<double>(t1 - t0).count();
    plotted += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["import_s"] = imported / static_cast<double>(state.iterations());
  state.counters["x_import"] = plotted / imported;
}

void BM_PlotPngBesideImport(benchmark::State &state) {
  plot_beside_import(state, PlotFormat::png);
}
BENCHMARK(BM_PlotPngBesideImport)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_PlotSvgBesideImport(benchmark::State &state) {
  plot_beside_import(state, PlotFormat::svg);
}
BENCHMARK(BM_PlotSvgBesideImport)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// The peak resident memory of a child process that does work once, in MB, or -1.
template <typename Work> double peak_rss_mb(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// An hour of sound plotted and imported once each, in processes of their own.
void BM_HourPeakMemory(benchmark::State &state) {
  const std::string &path = recording(an_hour);
  if (path.empty()) return state.SkipWithError("could not build the recording");
  double plot_mb = 0, import_mb = 0;
  for (auto _ : state) {
    plot_mb = peak_rss_mb([&] { return plot(path, PlotFormat::png); });
    import_mb = peak_rss_mb([&] { return import(path); });
  }
  state.counters["plot_peak_rss_MB"] = plot_mb;
  state.counters["import_peak_rss_MB"] = import_mb;
  state.counters["x_import"] = plot_mb / import_mb;
}
BENCHMARK(BM_HourPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

// The window's redraw asks the envelope of an hour for one column a pixel, at the whole hour
// and zoomed in; beside it, a plain pass over as many floats as it fills.
const TapeEnvelope &hour_envelope() {
  static const TapeEnvelope envelope = [] {
    TapeEnvelope e;
    e.reserve(static_cast<int64_t>(an_hour * 44100));
    std::vector<int32_t> chunk(44100);
    for (size_t i = 0; i < chunk.size(); ++i)
      chunk[i] = static_cast<int32_t>((i % 37) * 50000000) - 900000000;
    for (int s = 0; s < an_hour; ++s)
      e.feed(chunk.data(), chunk.size());
    e.finish();
    return e;
  }();
  return envelope;
}

void BM_HourEnvelopeColumns(benchmark::State &state) {
  const TapeEnvelope &e = hour_envelope();
  const double width = static_cast<double>(e.samples()) / static_cast<double>(state.range(0));
  std::vector<float> lo(1600), hi;
  for (auto _ : state) {
    e.columns(0, width, lo, hi);
    benchmark::DoNotOptimize(hi.data());
  }
  state.counters["envelope_MB"] = static_cast<double>(e.bytes()) / (1 << 20);
}
// The whole hour, a tenth of it, a minute's worth of it.
BENCHMARK(BM_HourEnvelopeColumns)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
