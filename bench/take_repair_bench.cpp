// Repairing three ten-minute takes of one tape, beside importing the same three one by one, in
// the same run: x_imports is the repair's time over the three imports'. Both are the real
// zorvel-cas commands run in a child process (repair a.wav b.wav c.wav -o out.cas, and import
// of each), so that the bench measures whatever the command does; the time counted is the
// child's CPU time, and peak_rss_MB the child's peak memory. The takes are the real Dragon 32
// recording over and over, and two copies of it with white noise of their own at 18 and 14 dB
// (made by sox, as the tests damage recordings). The same again for three takes so noisy (white
// noise of their own at -5 dB against the recording's power) that each loses blocks the others
// hold, and blocks none holds are read from their sound together: the extra work a repair does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "looped_recording.h"

namespace {

constexpr double minutes = 10;
const std::string clean_take = "/tmp/zorvel-bench-10min.wav";
const std::vector<std::string> takes = {clean_take, "/tmp/zorvel-bench-10min-noise18.wav",
                                        "/tmp/zorvel-bench-10min-noise14.wav"};
const std::vector<std::string> noisy_takes = {"/tmp/zorvel-bench-10min-noisy1.wav",
                                              "/tmp/zorvel-bench-10min-noisy2.wav",
                                              "/tmp/zorvel-bench-10min-noisy3.wav"};
constexpr double noisy_snr = -5;
const std::string out_image = "/tmp/zorvel-bench-takes.cas";

// What a child cost: CPU seconds and peak memory in MB; its exit code, or -1.
struct ChildRun {
  int exit_code = -1;
  double cpu_seconds = 0;
  double peak_mb = 0;
};

ChildRun run_child(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  ChildRun run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return run;
  const auto seconds = [](const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.exit_code = WEXITSTATUS(status);
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024;
  return run;
}

bool takes_ready() {
  static const bool made = [] {
    if (!write_looped_recording(ZORVEL_WAV_DIR "/dragon32_helloworld_real.wav", clean_take,
                                minutes * 60))
      return false;
    for (size_t i = 1; i < takes.size(); ++i) {
      const std::string variant = takes[i].substr(takes[i].rfind('-') + 1, 7); // noiseNN
      if (run_child({"/bin/bash", ZORVEL_DEGRADE_SCRIPT, variant, clean_take, takes[i]})
              .exit_code != 0)
        return false;
    }
    return true;
  }();
  return made;
}

bool noisy_takes_ready() {
  static const bool made = [] {
    if (!takes_ready()) return false;
    for (size_t i = 0; i < noisy_takes.size(); ++i)
      if (!write_noisy_copy(clean_take, noisy_takes[i], noisy_snr, static_cast<uint32_t>(i + 1)))
        return false;
    return true;
  }();
  return made;
}

double imports_seconds = 0; // the last baseline's CPU time per iteration

// Imports each take; one that loses blocks (exit 1) still counts, one that fails does not.
void import_takes(benchmark::State &state, const std::vector<std::string> &files, int worst) {
  double total = 0, peak = 0;
  for (auto _ : state) {
    double seconds = 0;
    for (const std::string &take : files) {
      const ChildRun run =
          run_child({ZORVEL_CAS_BINARY, "import", take, "-o", out_image, "--force"});
      if (run.exit_code < 0 || run.exit_code > worst)
        return state.SkipWithError("an import failed");
      seconds += run.cpu_seconds;
      peak = std::max(peak, run.peak_mb);
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  imports_seconds = total / static_cast<double>(state.iterations());
  state.counters["peak_rss_MB"] = peak;
}

// Repairs the takes; worst is the highest exit code that is not a failure.
void repair_takes(benchmark::State &state, const std::vector<std::string> &files, int worst) {
  std::vector<std::string> args = {ZORVEL_CAS_BINARY, "repair"};
  args.insert(args.end(), files.begin(), files.end());
  args.insert(args.end(), {"-o", out_image, "--force"});
  double total = 0, peak = 0;
  for (auto _ : state) {
    const ChildRun run = run_child(args);
    if (run.exit_code < 0 || run.exit_code > worst)
      return state.SkipWithError("the repair did not give a good tape");
    state.SetIterationTime(run.cpu_seconds);
    total += run.cpu_seconds;
    peak = std::max(peak, run.peak_mb);
  }
  state.counters["peak_rss_MB"] = peak;
  if (imports_seconds > 0)
    state.counters["x_imports"] = total / static_cast<double>(state.iterations()) / imports_seconds;
  ::unlink(out_image.c_str());
}

void BM_ImportThreeTakes(benchmark::State &state) {
  if (!takes_ready()) return state.SkipWithError("could not build the takes");
  import_takes(state, takes, 0);
}
BENCHMARK(BM_ImportThreeTakes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_RepairThreeTakes(benchmark::State &state) {
  if (!takes_ready()) return state.SkipWithError("could not build the takes");
  repair_takes(state, takes, 0);
}
BENCHMARK(BM_RepairThreeTakes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The noisy takes each lose blocks (exit 1); their repair may still lack a few.
void BM_ImportThreeNoisyTakes(benchmark::State &state) {
  if (!noisy_takes_ready()) return state.SkipWithError("could not build the noisy takes");
  import_takes(state, noisy_takes, 1);
}
BENCHMARK(BM_ImportThreeNoisyTakes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_RepairThreeNoisyTakes(benchmark::State &state) {
  if (!noisy_takes_ready()) return state.SkipWithError("could not build the noisy takes");
  repair_takes(state, noisy_takes, 1);
}
BENCHMARK(BM_RepairThreeNoisyTakes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

BENCHMARK_MAIN();
