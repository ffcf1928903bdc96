// Measures reading under noise: corpus images played (by our export and by a plain player),
// white noise added at each SNR over many seeds, imported; prints per image, player and SNR
// the blocks read and the blocks invented (good by checksum but not the tape's).
// noise_takes [--seeds N] [--rate R] [--snr 0,3,6,9] IMAGE...
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "noisy_take.h"

int main(int argc, char **argv) {
  int seeds = 10, rate = 22050;
  std::vector<double> snrs = {0, 3, 6, 9};
  std::vector<std::string> images;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seeds" && i + 1 < argc) {
      seeds = std::atoi(argv[++i]);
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
  const std::string wav = dir.file("take.wav");
  size_t takes = 0, blocks = 0, read = 0, invented = 0, takes_inventing = 0;
  for (const std::string &image : images)
    for (Player player : {Player::ours, Player::plain})
      for (double snr : snrs) {
        TakeCount sum;
        for (int seed = 1; seed <= seeds; ++seed) {
          const TakeCount c =
              noisy_take(image, player, rate, snr, static_cast<uint32_t>(seed), wav);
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
