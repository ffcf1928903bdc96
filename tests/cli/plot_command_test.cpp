// zorvel-cas plot as a user runs it: the SVG's blocks are import's blocks, a PNG is a picture
// of the size asked, and its output is refused where every command's is.
#include <gtest/gtest.h>

#include <regex>

#include "run_cas.h"

namespace {

// Both parsers reduce their text to this form, so the listing and the SVG can be compared with a
// single vector comparison.
struct ListedBlock {
  int number;
  bool good;
  // The times stay as printed, so equality asks for the same digits: "2.1" and "2.100" would
  // differ.
  std::string start, end;
  bool operator==(const ListedBlock &o) const {
    return number == o.number && good == o.good && start == o.start && end == o.end;
  }
};

// gtest finds this operator beside the type and prints readable blocks when two lists differ.
std::ostream &operator<<(std::ostream &out, const ListedBlock &b) {
  return out << b.number << (b.good ? " good " : " bad ") << b.start << "-" << b.end;
}

// The blocks of import's listing: "001 DATA ...  2.099 s, sample 92574 to 2.444 s, ...".
std::vector<ListedBlock> import_blocks(const std::string &report) {
  // Captures the number and both times; the sample positions must be there but are not kept. The
  // line above gives "001", "2.099" and "2.444".
  static const std::regex line(R"(^(\d{3,}) .* (\d+\.\d{3}) s, sample \d+ to (\d+\.\d{3}) s)");
  std::vector<ListedBlock> out;
  for (const std::string &l : lines(report)) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    // A block counts as good when its line carries neither of these notes.
    const bool bad = l.find("; first cycle") != std::string::npos ||
                     l.find("; every cycle") != std::string::npos;
    // stoi drops the zero padding, so "001" equals the SVG's number however that is padded.
    out.push_back({std::stoi(m[1]), !bad, m[2], m[3]});
  }
  return out;
}

std::vector<ListedBlock> svg_blocks(const std::string &svg) {
  // The delimiter "re" is needed because the pattern itself contains )" after (good|bad), which
  // would end a plain raw string.
  static const std::regex group(
      R"re(<g class="block (good|bad)" data-block="(\d+)" data-start="([0-9.]+)" data-end="([0-9.]+)">)re");
  std::vector<ListedBlock> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group); it != std::sregex_iterator();
       ++it)
    out.push_back({std::stoi((*it)[2]), (*it)[1] == "good", (*it)[3], (*it)[4]});
  return out;
}

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  // The search resumes one character on, so overlapping matches count too: "aa" is found twice in
  // "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

std::string text_of(const std::string &path) {
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

TEST(PlotCommand, SvgBlocksAgreeWithImportOnRealAndDamagedRecordings) {
  NEED_RECORDINGS();
  const struct {
    const char *wav;
    int code;
    size_t bad;
  } cases[] = {{"dragon32_helloworld_real.wav", 0, 0},
               {"dragon32_helloworld_real_dropout.wav", 1, 1},
               {"dragon_lineno02_ascii_gaps.wav", 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.wav);
    TempDir dir;
    const CasRun imported = run_cas(dir, {"import", wav_file(c.wav), "-o", dir.file("a.cas")});
    const CasRun plotted = run_cas(dir, {"plot", wav_file(c.wav), "-o", dir.file("a.svg")});
    EXPECT_EQ(plotted.code, c.code) << plotted.err;
    EXPECT_EQ(plotted.code, imported.code);
    const std::vector<ListedBlock> listed = import_blocks(imported.out);
    // Without this, two empty lists would agree and the comparison below would prove nothing.
    ASSERT_FALSE(listed.empty()) << imported.out;
    const std::string svg = text_of(dir.file("a.svg"));
    EXPECT_EQ(svg_blocks(svg), listed);
    size_t bad = 0;
    for (const ListedBlock &b : listed)
      bad += b.good ? 0 : 1;
    EXPECT_EQ(bad, c.bad);
    // The groups put in close as many as they open.
    EXPECT_EQ(count(svg, "<g"), count(svg, "</g>"));
    // Every bad block gets its close view, and no good one does.
    EXPECT_EQ(count(svg, "<g class=\"close-view\""), c.bad);
  }
}

// Bytes 00 00 05 14 give 5 * 256 + 20 = 1300. Each shifted byte is widened first, since a byte of
// 0x80 or more shifted by 24 would overflow int. The caller makes sure that at + 3 is inside b.
uint32_t big_endian(const Bytes &b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(PlotCommand, PngIsAPictureOfTheSizeAsked) {
  NEED_RECORDINGS();
  TempDir dir;
  // A case that names no width expects 1600; the last names no height either and expects 360 + 230
  // = 590.
  const struct {
    std::vector<std::string> size;
    uint32_t width, height;
  } cases[] = {{{"--width", "1300", "--height", "420"}, 1300, 420},
               {{"--block", "0", "--height", "300"}, 1600, 300},
               {{"--from", "2", "--to", "2.5"}, 1600, 360 + 230}}; // one bad block in range
  for (const auto &c : cases) {
    // All cases write the same a.png in one folder, so the later ones need --force.
    std::vector<std::string> args = {"plot", wav_file("dragon32_helloworld_real_dropout.wav"), "-o",
                                     dir.file("a.png"), "--force"};
    args.insert(args.end(), c.size.begin(), c.size.end());
    const CasRun r = run_cas(dir, args);
    SCOPED_TRACE(command_line(args));
    // The code follows the recording, not the part drawn: block 0 alone still gives 1, though the
    // bad block is another.
    EXPECT_EQ(r.code, 1) << r.err;
    const Bytes png = read_file(dir.file("a.png"));
    // The 8 signature bytes and the whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC) make 33,
    // so the fixed offsets below stay in range.
    ASSERT_GT(png.size(), 33u);
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(big_endian(png, 16), c.width);
    EXPECT_EQ(big_endian(png, 20), c.height);
  }
}

TEST(PlotCommand, RefusesOutputsAsTheOtherCommandsDo) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string wav = wav_file("dragon32_helloworld_real.wav");
  write_file(dir.file("old.png"), Bytes{'o', 'l', 'd'});
  const struct {
    std::vector<std::string> args;
    const char *says;
  } cases[] = {
      {{"-o", dir.file("old.png")}, "exists"},
      {{"-o", wav, "--force"}, "is the recording"},
      {{"-o", dir.file("a.gif")}, "must end in .png or .svg"},
      {{"-o", dir.file("a.png"), "--block", "3"}, "no block 3"},
      {{"-o", dir.file("a.png"), "--from", "2", "--to", "1"}, "nothing to draw"},
      {{"-o", dir.file("a.png"), "--width", "800"}, "800"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"plot", wav};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(command_line(args));
    const CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Checked in every case, as the folder is shared: a picture left by one refusal would fail the
    // later cases too.
    EXPECT_FALSE(file_exists(dir.file("a.png")));
  }
  EXPECT_EQ(read_file(dir.file("old.png")), (Bytes{'o', 'l', 'd'}));
}

} // namespace
