// Runs every file of the given folders once through the fuzz target, so its checks
// run in every test build, without libFuzzer and with any compiler.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER... [--optional FOLDER]...\n", argv[0]);
    return 2;
  }
  size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    // A folder after --optional may be absent (the real dumps live outside the project).
    const bool optional = std::string(argv[i]) == "--optional" && i + 1 < argc;
    const fs::path folder = optional ? argv[++i] : argv[i];
    std::error_code err;
    if (!fs::is_directory(folder, err)) {
      std::printf("%s: %s is not a folder\n", optional ? "skipped" : "error", folder.c_str());
      if (optional) continue;
      return 1;
    }
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
      std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
      std::fflush(stdout); // the name is on record before a failing check aborts
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++runs;
    }
  }
  std::printf("replayed %zu files\n", runs);
  return runs > 0 ? 0 : 1;
}
