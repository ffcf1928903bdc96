// Measures reading under noise: corpus images played (by our export and by a plain player),
// white noise added at each SNR over many seeds, imported; prints per image, player and SNR
// the blocks read and the blocks invented (good by checksum but not the tape's).
// With --takes N, every seed makes N takes instead (each with its own noise, a speed up to a
// percent or so off and its own start) and they are repaired together by zorvel-cas repair:
// prints the blocks the best take read alone and the blocks the repair gave back.
// With --speeds, the seeds play in turn 1.2 % slow, at speed and 1.2 % fast.
// --keep DIR keeps the takes of every repair that invented a block, whose exit does not say
// whether every block came back, or that exited 0 with blocks out of their order.
// noise_takes [--seeds N] [--rate R] [--snr 0,3,6,9] [--takes N] [--speeds] [--keep DIR] IMAGE...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "noisy_take.h"

namespace {

// n takes of the image repaired together; the counts are the repair's, read the best take's
// alone; exit is the repair's exit code.
struct Repaired {
  TakeCount result;
  size_t best_alone = 0;
  size_t out_of_order = 0; // good blocks of the tape that come before one they follow on tape
  size_t heard = 0;        // blocks the repair read from the takes' sound together
  int exit = -1;
};

// Good blocks of image that come before a block they follow on the tape at cas.
size_t out_of_order(const std::string &cas, const CasImage &image) {
  const std::vector<CasBlock> &tape = blocks_on_tape(cas).blocks;
  std::vector<bool> used(tape.size(), false);
  size_t count = 0, latest = 0;
  bool any = false;
  for (const CasBlock &b : image.blocks) {
    if (!cas_block_good(b)) continue;
    for (size_t i = 0; i < tape.size(); ++i) {
      if (used[i] || key_of(tape[i]) != key_of(b)) continue;
      used[i] = true;
      count += any && i < latest ? 1 : 0;
      latest = std::max(latest, i);
      any = true;
      break;
    }
  }
  return count;
}

// Where the takes of a repair that invented a block or exited wrongly are kept, when given.
std::string keep_dir;

Repaired repaired_takes(const std::string &cas, Player player, int rate, double snr, uint32_t seed,
                        int n, const TempDir &dir) {
  Repaired r;
  std::vector<std::string> args = {ZORVEL_CAS_BINARY, "repair"};
  for (int t = 0; t < n; ++t) {
    std::vector<float> sound(static_cast<size_t>(t * rate / 7), 0.0f);
    const std::vector<float> noisy =
        with_noise(tape_sound(cas, player, rate), snr, seed * 1000 + static_cast<uint32_t>(t));
    sound.insert(sound.end(), noisy.begin(), noisy.end());
    const std::string wav = dir.file("take" + std::to_string(t) + ".wav");
    // Written at a rate up to 1.2 % off: played that much faster or slower.
    const int speed = rate + (t % 3 - 1) * rate / 85;
    if (!write_sound(wav, sound, speed, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT)) return r;
    TapeImport one;
    std::string reason;
    if (import_recording(wav, ChannelChoice::automatic, one, reason))
      r.best_alone = std::max(r.best_alone, count_blocks(cas, one.image).read);
    args.push_back(wav);
  }
  const std::string out = dir.file("out.cas");
  std::remove(out.c_str());
  args.insert(args.end(), {"-o", out});
  // Run through a shell for its report (the paths are the tool's own temporary files).
  std::string command;
  for (const std::string &a : args)
    command += "'" + a + "' ";
  if (FILE *report = ::popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, report))
      r.heard += std::strstr(line, "read from the sound of") ? 1 : 0;
    const int status = ::pclose(report);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  CasImage image;
  if (image.load(out)) {
    r.result = count_blocks(cas, image);
    r.out_of_order = out_of_order(cas, image);
  }
  const bool wrong_exit = (r.exit == 0) != (r.result.read == r.result.blocks);
  if (!keep_dir.empty() &&
      (r.result.invented > 0 || wrong_exit || (r.out_of_order > 0 && r.exit == 0))) {
    static int kept = 0;
    const std::string to = keep_dir + "/" + std::to_string(++kept);
    std::vector<std::string> copy = {"cp"};
    copy.insert(copy.end(), args.begin() + 2, args.end() - 2);
    run_program({"mkdir", "-p", to});
    copy.push_back(to);
    run_program(copy);
    std::printf("  kept in %s: %s %.1f dB seed %u, %zu invented, %zu out of order, exit %d\n",
                to.c_str(), cas.c_str(), snr, seed, r.result.invented, r.out_of_order, r.exit);
  }
  return r;
}

} // namespace

int main(int argc, char **argv) {
  int seeds = 10, rate = 22050, several = 0;
  bool speeds = false;
  std::vector<double> snrs = {0, 3, 6, 9};
  std::vector<std::string> images;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seeds" && i + 1 < argc) {
      seeds = std::atoi(argv[++i]);
    } else if (a == "--keep" && i + 1 < argc) {
      keep_dir = argv[++i];
    } else if (a == "--speeds") {
      speeds = true;
    } else if (a == "--takes" && i + 1 < argc) {
      several = std::atoi(argv[++i]);
    } else if (a == "--rate" && i + 1 < argc) {
      rate = std::atoi(argv[++i]);
    } else if (a == "--snr" && i + 1 < argc) {
      snrs.clear();
      std::stringstream list(argv[++i]);
      for (std::string v; std::getline(list, v, ',');)
        snrs.push_back(std::atof(v.c_str()));
    } else {
      images.push_back(a);
    }
  }
  TempDir dir;
  if (several > 0) {
    size_t blocks = 0, alone = 0, together = 0, invented = 0, failed = 0, misplaced = 0,
           misplaced_whole = 0;
    for (const std::string &image : images)
      for (Player player : {Player::ours, Player::plain})
        for (double snr : snrs) {
          size_t b = 0, a = 0, g = 0, inv = 0, bad_exit = 0, order = 0, heard = 0;
          for (int seed = 1; seed <= seeds; ++seed) {
            const Repaired r =
                repaired_takes(image, player, rate, snr, static_cast<uint32_t>(seed), several, dir);
            b += r.result.blocks, a += r.best_alone, g += r.result.read;
            inv += r.result.invented;
            // Exit 0 only when every block came back.
            bad_exit += r.exit == 0 && r.result.read < r.result.blocks ? 1 : 0;
            order += r.out_of_order;
            heard += r.heard;
            misplaced_whole += r.out_of_order > 0 && r.exit == 0 ? 1 : 0;
          }
          std::printf("%-40s %-6s %4.1f dB x%d: best take alone %5zu, together %5zu of %5zu "
                      "(%5.1f %%, %zu read together), %zu invented, %zu out of order, %zu exit 0 "
                      "short\n",
                      image.substr(image.find_last_of('/') + 1).c_str(),
                      player == Player::ours ? "export" : "plain", snr, several, a, g, b,
                      100.0 * g / std::max<size_t>(1, b), heard, inv, order, bad_exit);
          std::fflush(stdout);
          blocks += b, alone += a, together += g, invented += inv, failed += bad_exit;
          misplaced += order;
        }
    std::printf("%zu blocks: best take alone %zu, together %zu, %zu invented, %zu out of order "
                "(%zu results with exit 0), %zu exits 0 with blocks lost\n",
                blocks, alone, together, invented, misplaced, misplaced_whole, failed);
    return invented > 0 || failed > 0 || misplaced_whole > 0 ? 1 : 0;
  }
  const std::string wav = dir.file("take.wav");
  size_t takes = 0, blocks = 0, read = 0, invented = 0, takes_inventing = 0;
  for (const std::string &image : images)
    for (Player player : {Player::ours, Player::plain})
      for (double snr : snrs) {
        TakeCount sum;
        for (int seed = 1; seed <= seeds; ++seed) {
          const int written = speeds ? rate + (seed % 3 - 1) * rate / 85 : rate;
          const TakeCount c =
              noisy_take(image, player, rate, snr, static_cast<uint32_t>(seed), wav, written);
          sum.blocks += c.blocks, sum.read += c.read, sum.invented += c.invented;
          takes_inventing += c.invented > 0 ? 1 : 0;
          if (c.invented > 0)
            std::printf("  invented %zu: %s %s %.1f dB seed %d\n", c.invented, image.c_str(),
                        player == Player::ours ? "export" : "plain", snr, seed);
        }
        std::printf("%-40s %-6s %4.1f dB: %5zu of %5zu read (%5.1f %%), %zu invented\n",
                    image.substr(image.find_last_of('/') + 1).c_str(),
                    player == Player::ours ? "export" : "plain", snr, sum.read, sum.blocks,
                    100.0 * sum.read / std::max<size_t>(1, sum.blocks), sum.invented);
        std::fflush(stdout);
        takes += static_cast<size_t>(seeds), blocks += sum.blocks, read += sum.read;
        invented += sum.invented;
      }
  std::printf("%zu takes: %zu of %zu blocks read, %zu invented (in %zu takes)\n", takes, read,
              blocks, invented, takes_inventing);
  return invented > 0 ? 1 : 0;
}
