// Load and save of 64 MiB images, each beside the plain system calls it rests on:
// one read() for load, one write() (and one write() + fsync()) for save. The x_*
// counters are the model's time over the baseline's, both measured in this run.
// Then the resync reading: beside the strict reading of the same image in memory, and over
// 16, 32 and 64 MiB of random junk, where its time per byte must not grow with the size.
// Run it from a Release build; the scratch files go to $TMPDIR or /tmp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "cas_image.h"
#include "cas_walk.h"

namespace {

constexpr size_t target_size = 64u << 20;
constexpr uint32_t leader = 2; // before every block and at the end, as tapes have between blocks

// The two sample images, made in a scratch folder on first use and removed at exit.
// The folder is on disk (not tmpfs) so that fsync has real work to do.
class Samples {
public:
  Samples() {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp ? tmp : "/tmp") + "/zorvel-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    ok_ = true;
    for (int length : {255, 0}) {
      bytes_[length] = make(length);
      ok_ = ok_ && write_out(file(length), bytes_[length]);
    }
  }
  ~Samples() {
    if (dir_.empty()) return;
    for (const char *name : {"255.cas", "0.cas", "out.cas"})
      ::unlink((dir_ + "/" + name).c_str());
    ::rmdir(dir_.c_str());
  }
  bool ok() const { return ok_; }
  std::string file(int length) const { return dir_ + "/" + std::to_string(length) + ".cas"; }
  std::string out() const { return dir_ + "/out.cas"; }
  const std::vector<uint8_t> &bytes(int length) { return bytes_[length]; }
  // The image loaded from file(length), kept for the save benchmarks.
  const CasImage &image(int length) {
    std::unique_ptr<CasImage> &img = images_[length];
    if (!img) {
      img.reset(new CasImage);
      img->load(file(length));
    }
    return *img;
  }

private:
  // Blocks of one length with pseudo-random data and right checksums, up to target_size.
  static std::vector<uint8_t> make(int length) {
    const size_t block = leader + 4 + length;
    std::vector<uint8_t> out;
    out.reserve(target_size);
    uint32_t seed = 12345;
    while (out.size() + block + leader <= target_size) {
      out.insert(out.end(), leader, 0x55);
      out.insert(out.end(), {0x3C, 0x01, static_cast<uint8_t>(length)});
      unsigned sum = 0x01 + length;
      for (int i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        out.push_back(static_cast<uint8_t>(seed >> 16));
        sum += out.back();
      }
      out.push_back(static_cast<uint8_t>(sum));
    }
    out.insert(out.end(), leader, 0x55);
    return out;
  }
  static bool write_out(const std::string &path, const std::vector<uint8_t> &bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool whole =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return (::close(fd) == 0) && whole;
  }

  std::string dir_;
  bool ok_ = false;
  std::map<int, std::vector<uint8_t>> bytes_;
  std::map<int, std::unique_ptr<CasImage>> images_;
};

Samples &samples() {
  static Samples s;
  return s;
}

using Clock = std::chrono::steady_clock;

// Mean seconds per iteration of every run of each baseline, by name and block length.
// Ratios use the median of these, so one slow repetition on a busy machine does not
// skew every ratio that follows it.
std::map<std::string, std::vector<double>> baseline;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Times one iteration with the manual clock and adds it to the run's total.
template <typename Work> void timed(benchmark::State &state, double &total, Work work) {
  const auto start = Clock::now();
  work();
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetIterationTime(s);
  total += s;
}

// Starts every benchmark from the same place: sample ready, no dirty pages pending.
bool prepare(benchmark::State &state) {
  if (!samples().ok()) {
    state.SkipWithError("could not write the sample images");
    return false;
  }
  samples().bytes(static_cast<int>(state.range(0)));
  ::sync();
  return true;
}

std::string key(const char *name, const benchmark::State &state) {
  return name + std::to_string(state.range(0));
}

void finish_baseline(benchmark::State &state, const char *name, double total) {
  baseline[key(name, state)].push_back(total / static_cast<double>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          samples().bytes(static_cast<int>(state.range(0))).size());
}

void finish_measured(benchmark::State &state, double total,
                     std::initializer_list<std::pair<const char *, const char *>> ratios) {
  const double mean = total / static_cast<double>(state.iterations());
  for (const auto &[counter, name] : ratios) {
    const auto it = baseline.find(key(name, state));
    if (it != baseline.end()) state.counters[counter] = mean / median(it->second);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          samples().bytes(static_cast<int>(state.range(0))).size());
}

// One read() into a new buffer, as load does. With huge_pages the buffer gets the same
// hint load gives its own buffers, which on a virtual machine decides most of the cost.
void plain_read(benchmark::State &state, bool huge_pages) {
  if (!prepare(state)) return;
  const std::string path = samples().file(static_cast<int>(state.range(0)));
  const size_t size = samples().bytes(static_cast<int>(state.range(0))).size();
  double total = 0;
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> buf;
    timed(state, total, [&] {
      const int fd = ::open(path.c_str(), O_RDONLY);
      buf.reset(new uint8_t[size]);
      if (huge_pages) {
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(buf.get()) + 4095) & ~uintptr_t{4095};
        const uintptr_t end = (reinterpret_cast<uintptr_t>(buf.get()) + size) & ~uintptr_t{4095};
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
      }
      if (::read(fd, buf.get(), size) != static_cast<ssize_t>(size))
        state.SkipWithError("short read");
      ::close(fd);
    });
  }
  finish_baseline(state, huge_pages ? "read_huge" : "read", total);
}

void BM_read(benchmark::State &state) {
  plain_read(state, false);
}
void BM_read_huge(benchmark::State &state) {
  plain_read(state, true);
}

void BM_load(benchmark::State &state) {
  if (!prepare(state)) return;
  const std::string path = samples().file(static_cast<int>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    CasImage img; // released outside the timed part, as the read baseline's buffer is
    timed(state, total, [&] {
      if (!img.load(path)) state.SkipWithError("load failed");
    });
  }
  finish_measured(state, total, {{"x_read", "read"}, {"x_read_huge", "read_huge"}});
}

// One write() of the image's bytes, optionally followed by fsync().
void plain_write(benchmark::State &state, bool sync_too) {
  if (!prepare(state)) return;
  const std::vector<uint8_t> &bytes = samples().bytes(static_cast<int>(state.range(0)));
  const std::string out = samples().out();
  double total = 0;
  for (auto _ : state) {
    timed(state, total, [&] {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        state.SkipWithError("short write");
      if (sync_too) ::fsync(fd);
      ::close(fd);
    });
  }
  finish_baseline(state, sync_too ? "write_fsync" : "write", total);
}

void BM_write(benchmark::State &state) {
  plain_write(state, false);
}
void BM_write_fsync(benchmark::State &state) {
  plain_write(state, true);
}

void BM_save(benchmark::State &state) {
  if (!prepare(state)) return;
  const CasImage &img = samples().image(static_cast<int>(state.range(0)));
  if (img.blocks.empty()) {
    state.SkipWithError("the sample image did not load");
    return;
  }
  const std::string out = samples().out();
  double total = 0;
  for (auto _ : state) {
    timed(state, total, [&] {
      if (!img.save(out)) state.SkipWithError("save failed");
    });
  }
  finish_measured(state, total, {{"x_write", "write"}, {"x_write_fsync", "write_fsync"}});
}

// An image holding a copy of bytes as if loaded, for parsing again and again.
void hold(CasImage &img, const std::vector<uint8_t> &bytes) {
  img.raw.reset(new uint8_t[bytes.size()]);
  std::memcpy(img.raw.get(), bytes.data(), bytes.size());
  img.raw_length = static_cast<uint32_t>(bytes.size());
}

// Parsing the sample image from memory by one reading; the strict one is the baseline.
void parse(benchmark::State &state, CasReading reading) {
  if (!prepare(state)) return;
  CasImage img;
  hold(img, samples().bytes(static_cast<int>(state.range(0))));
  double total = 0;
  for (auto _ : state) {
    timed(state, total, [&] { img.parse(reading); });
    if (img.blocks.empty()) state.SkipWithError("no blocks read");
  }
  if (reading == CasReading::strict)
    finish_baseline(state, "parse_strict", total);
  else
    finish_measured(state, total, {{"x_strict", "parse_strict"}});
}

void BM_parse_strict(benchmark::State &state) {
  parse(state, CasReading::strict);
}
void BM_parse_resync(benchmark::State &state) {
  parse(state, CasReading::resync);
}

// The walk alone over the sample image, counting blocks: what both readings cost without
// the block records they fill.
void walk(benchmark::State &state, CasReading reading) {
  if (!prepare(state)) return;
  const std::vector<uint8_t> &bytes = samples().bytes(static_cast<int>(state.range(0)));
  double total = 0;
  size_t blocks = 0;
  for (auto _ : state) {
    blocks = 0;
    timed(state, total, [&] {
      cas_walk(
          bytes.data(), static_cast<uint32_t>(bytes.size()), [&](auto...) { ++blocks; }, reading);
    });
    benchmark::DoNotOptimize(blocks);
  }
  if (reading == CasReading::strict)
    finish_baseline(state, "walk_strict", total);
  else
    finish_measured(state, total, {{"x_strict", "walk_strict"}});
  state.counters["blocks"] = static_cast<double>(blocks);
}

void BM_walk_strict(benchmark::State &state) {
  walk(state, CasReading::strict);
}
void BM_walk_resync(benchmark::State &state) {
  walk(state, CasReading::resync);
}

// Random bytes, the same on every run.
const std::vector<uint8_t> &junk(size_t mib) {
  static std::map<size_t, std::vector<uint8_t>> made;
  std::vector<uint8_t> &bytes = made[mib];
  if (bytes.empty()) {
    bytes.resize(mib << 20);
    uint64_t x = 88172645463325252ull;
    for (uint8_t &b : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<uint8_t>(x >> 24);
    }
  }
  return bytes;
}

constexpr int smallest_junk = 16; // MiB

// The resync reading of junk, searching every byte; x_per_byte is its time per byte over that
// of the smallest size in this run, 1 when the search is linear.
void BM_resync_junk(benchmark::State &state) {
  const std::vector<uint8_t> &bytes = junk(static_cast<size_t>(state.range(0)));
  CasImage img;
  hold(img, bytes);
  double total = 0;
  for (auto _ : state)
    timed(state, total, [&] { img.parse(CasReading::resync); });
  const double per_byte = total / static_cast<double>(state.iterations()) / bytes.size();
  // Every repetition of the smallest size runs before the next size starts.
  std::vector<double> &smallest = baseline["junk_per_byte"];
  if (smallest.empty() || state.range(0) == smallest_junk) {
    smallest.push_back(per_byte);
  }
  state.counters["ns_per_byte"] = per_byte * 1e9;
  state.counters["x_per_byte"] = per_byte / median(smallest);
  state.counters["blocks_found"] = static_cast<double>(img.blocks.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

// Baselines first: each ratio needs its baseline's figure from earlier in the same run.
#define ZORVEL_BENCH(fn)                                                                           \
  BENCHMARK(fn)->Arg(255)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)
ZORVEL_BENCH(BM_read);
ZORVEL_BENCH(BM_read_huge);
ZORVEL_BENCH(BM_load);
ZORVEL_BENCH(BM_write);
ZORVEL_BENCH(BM_write_fsync);
ZORVEL_BENCH(BM_save);
ZORVEL_BENCH(BM_walk_strict);
ZORVEL_BENCH(BM_walk_resync);
ZORVEL_BENCH(BM_parse_strict);
ZORVEL_BENCH(BM_parse_resync);
BENCHMARK(BM_resync_junk)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
