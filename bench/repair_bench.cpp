// Repairing from two recordings of one tape, beside reading the same two recordings into
// blocks, the step every repair starts from. x_read is repair's time over that reading's, both
// measured in this run. Two tapes: 1 MiB of empty blocks (a quarter of a million tiny blocks,
// all alike) and 2000 data blocks of 255 bytes, each recording damaged in other places.
// BM_Repair uses only entry points that take blocks already read, so that the same code
// measures any version of the repair; BM_RepairInPlace is what the repair command does: the
// recordings' bytes packed and read in place, from the file's bytes to the plan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "block_stream.h"
#include "cas_image.h"
#include "repair.h"

namespace {

using Bytes = std::vector<uint8_t>;

void add_block(Bytes &out, uint8_t type, const Bytes &data, bool damaged) {
  out.insert(out.end(), {0x55, 0x55, 0x3C, type, static_cast<uint8_t>(data.size())});
  out.insert(out.end(), data.begin(), data.end());
  const uint8_t sum = cas_checksum(type, static_cast<uint8_t>(data.size()), data.data());
  out.push_back(damaged ? static_cast<uint8_t>(sum ^ 0x01) : sum);
}

// The two recordings of tape kind 0 (empty blocks) or 1 (full data blocks).
std::vector<Bytes> recordings(int kind) {
  std::vector<Bytes> recs(2);
  const size_t blocks = kind == 0 ? (1u << 20) / 6 : 2000;
  uint32_t x = 12345;
  for (size_t i = 0; i < blocks; ++i) {
    Bytes data;
    for (size_t k = 0; kind == 1 && k < 255; ++k) {
      x = x * 1103515245u + 12345u;
      data.push_back(static_cast<uint8_t>(x >> 16));
    }
    for (size_t r = 0; r < recs.size(); ++r)
      add_block(recs[r], 0x01, data, i % 97 == 13 * r + 5); // other blocks bad in each
  }
  for (Bytes &r : recs)
    add_block(r, 0xFF, {}, false);
  return recs;
}

std::vector<CasImage> read_all(const std::vector<Bytes> &recs) {
  std::vector<CasImage> images(recs.size());
  for (size_t i = 0; i < recs.size(); ++i)
    images[i].parse_bytes(recs[i].data(), recs[i].size());
  return images;
}

std::map<int, std::vector<double>> read_seconds; // per tape kind, every run of the baseline

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadRecordings(benchmark::State &state) {
  const std::vector<Bytes> recs = recordings(static_cast<int>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<CasImage> images = read_all(recs);
    benchmark::DoNotOptimize(images.data());
    total += seconds_since(start);
  }
  read_seconds[static_cast<int>(state.range(0))].push_back(total /
                                                           static_cast<double>(state.iterations()));
}

// The time of one repair over the median time of reading its recordings, where that was measured.
void count_x_read(benchmark::State &state, double total) {
  std::vector<double> &base = read_seconds[static_cast<int>(state.range(0))];
  if (base.empty()) return;
  std::sort(base.begin(), base.end());
  state.counters["x_read"] =
      total / static_cast<double>(state.iterations()) / base[base.size() / 2];
}

void BM_Repair(benchmark::State &state) {
  const std::vector<Bytes> recs = recordings(static_cast<int>(state.range(0)));
  const std::vector<CasImage> images = read_all(recs);
  std::vector<const std::vector<CasBlock> *> blocks;
  for (const CasImage &image : images)
    blocks.push_back(&image.blocks);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const RepairResult r = repair_recordings(blocks);
    benchmark::DoNotOptimize(r.chosen.data());
    total += seconds_since(start);
    if (!r.good()) state.SkipWithError("the repair did not give a good tape");
  }
  count_x_read(state, total);
}

void BM_RepairInPlace(benchmark::State &state) {
  const std::vector<Bytes> recs = recordings(static_cast<int>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<PackedBlocks> packed;
    packed.reserve(recs.size());
    for (const Bytes &r : recs)
      packed.emplace_back(r.data(), static_cast<uint32_t>(r.size()), CasReading::strict);
    std::vector<const PackedBlocks *> blocks;
    for (const PackedBlocks &p : packed)
      blocks.push_back(&p);
    const RepairPlan plan = plan_repair(blocks);
    const size_t result_size = plan.size();
    benchmark::DoNotOptimize(result_size);
    total += seconds_since(start);
    if (!plan.good()) state.SkipWithError("the repair did not give a good tape");
  }
  count_x_read(state, total);
}

} // namespace

BENCHMARK(BM_ReadRecordings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repair)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
