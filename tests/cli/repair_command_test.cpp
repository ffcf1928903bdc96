// zorvel-cas repair through the real binary: damaged recordings of real tapes in, the tape out,
// and the files around it left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sys/stat.h>

#include "audio_support.h"
#include "block_compare.h"
#include "noisy_take.h"
#include "run_cas.h"
#include "tape_fixtures.h"

namespace {

using Blocks = std::vector<CasBlock>;

// Where the last block of an image ends in its file: leaders and blocks follow each other.
size_t end_of_last_block(const Blocks &blocks) {
  size_t end = 0;
  for (const CasBlock &b : blocks)
    end += b.leader_count + 4u + b.length;
  return end;
}

struct Snapshot {
  Bytes bytes;
  struct stat st;
};

Snapshot snapshot(const std::string &path) {
  Snapshot s{read_file(path), {}};
  ::stat(path.c_str(), &s.st);
  return s;
}

bool unchanged(const std::string &path, const Snapshot &before) {
  const Snapshot now = snapshot(path);
  return now.bytes == before.bytes && now.st.st_ino == before.st.st_ino &&
         now.st.st_mtim.tv_sec == before.st.st_mtim.tv_sec &&
         now.st.st_mtim.tv_nsec == before.st.st_mtim.tv_nsec;
}

struct RepairCase {
  const char *what;
  std::function<std::vector<Blocks>(const Blocks &)> make;
  const char *says; // one line of the report
};

const RepairCase repair_cases[] = {
    {"different blocks damaged",
     [](const Blocks &o) {
       Blocks a = o, b = o;
       spoil_checksum(a, 3);
       spoil_data(a, 7);
       spoil_data(b, 5);
       return std::vector<Blocks>{a, b};
     },
     "003 DATA  from 2; bad in 1"},
    {"a block dropped",
     [](const Blocks &o) {
       Blocks a = o, b = o;
       drop_block(a, 4);
       spoil_data(b, 9);
       return std::vector<Blocks>{a, b};
     },
     "004 DATA  from 2; missing in 1"},
    {"a block doubled",
     [](const Blocks &o) {
       Blocks a = o, b = o;
       double_block(a, 6);
       spoil_checksum(a, 1);
       spoil_data(b, 8);
       return std::vector<Blocks>{a, b};
     },
     "dropped block 006 of recording 1: a repeat of its neighbour"},
    {"three recordings, two agree",
     [](const Blocks &o) {
       Blocks a = o, b = o, c = o;
       rewrite_data(a, 5);
       spoil_data(b, 2);
       spoil_checksum(c, 8);
       return std::vector<Blocks>{a, b, c};
     },
     "005 DATA  from 2; conflict: 2, 3 against 1, majority taken"},
};

class RepairCommand : public ::testing::TestWithParam<const char *> {};

TEST_P(RepairCommand, RebuildsTheOriginalByteForByteAndLeavesTheRecordingsAlone) {
  NEED_CORPUS();
  const std::string image = corpus_file(GetParam());
  const Bytes original_file = read_file(image);
  const Blocks original = corpus_blocks(GetParam());
  const size_t end = end_of_last_block(original);
  Bytes expected(original_file.begin(), original_file.begin() + static_cast<long>(end));
  expected.insert(expected.end(), {0x55, 0x55}); // every save ends with two leader bytes

  for (const RepairCase &c : repair_cases) {
    TempDir dir;
    std::vector<std::string> args = {"repair"};
    std::vector<Snapshot> before;
    const std::vector<Blocks> recordings = c.make(original);
    for (size_t i = 0; i < recordings.size(); ++i) {
      args.push_back(dir.file("rec" + std::to_string(i + 1) + ".cas"));
      write_recording(args.back(), recordings[i]);
      before.push_back(snapshot(args.back()));
    }
    const std::string out = dir.file("out.cas");
    args.insert(args.end(), {"-o", out});

    const CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, 0) << c.what << "\n" << r.out << r.err;
    EXPECT_TRUE(r.err.empty()) << c.what << r.err;
    EXPECT_EQ(read_file(out), expected) << c.what;
    const std::vector<std::string> l = lines(r.out);
    EXPECT_NE(std::find(l.begin(), l.end(), c.says), l.end()) << c.what << "\n" << r.out;
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(),
              "wrote " + out + ": " + std::to_string(original.size()) + " blocks, all good");
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_TRUE(unchanged(args[i + 1], before[i])) << c.what << " recording " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RepairCommand,
                         ::testing::Values("jaws.cas", "snakey.cas", "blitz_coco.cas"),
                         [](const auto &info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

// Two damaged recordings of snakey.cas in a fresh folder.
class RepairOutput : public ::testing::Test {
protected:
  void SetUp() override {
    original = corpus_blocks("snakey.cas");
    if (original.empty()) GTEST_SKIP() << "corpus image snakey.cas not found";
    Blocks a = original, b = original;
    spoil_data(a, 2);
    spoil_data(b, 9);
    write_recording(rec1, a);
    write_recording(rec2, b);
    expected = write_recording(dir.file("expected.cas"), original);
  }
  // Only the recordings and what the test made are in the folder: no temporary left over.
  size_t entries() const {
    size_t n = 0;
    for (const char *name : {"rec1.cas", "rec2.cas", "expected.cas", "out.cas", "sub"})
      n += file_exists(dir.file(name));
    return n;
  }
  bool only_expected_entries() const {
    const std::string cmd =
        "test $(ls -A '" + dir.path() + "' | wc -l) -eq " + std::to_string(entries());
    return std::system(cmd.c_str()) == 0;
  }

  TempDir dir;
  Blocks original;
  Bytes expected;
  const std::string rec1 = dir.file("rec1.cas"), rec2 = dir.file("rec2.cas");
  const std::string out = dir.file("out.cas");
};

TEST_F(RepairOutput, AnExistingOutputIsReplacedOnlyWithForce) {
  write_file(out, {1, 2, 3});
  const Snapshot kept = snapshot(out);
  CasRun r = run_cas(dir, {"repair", rec1, rec2, "-o", out});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zorvel-cas: " + out + ": already exists (use --force to replace it)\n");
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(unchanged(out, kept));

  r = run_cas(dir, {"repair", "--force", rec1, rec2, "-o", out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file(out), expected);
  EXPECT_TRUE(only_expected_entries());

  // A link pointing nowhere is something at that path too: it is left, and nothing is
  // created where it points.
  ::symlink(dir.file("target.cas").c_str(), dir.file("link.cas").c_str());
  r = run_cas(dir, {"repair", rec1, rec2, "-o", dir.file("link.cas")});
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(file_exists(dir.file("target.cas")));
}

TEST_F(RepairOutput, ARecordingIsNeverTheOutputEvenWithForce) {
  const Snapshot kept = snapshot(rec2);
  ::symlink(rec2.c_str(), dir.file("alias.cas").c_str());
  for (const std::string &target : {rec2, dir.file("alias.cas")}) {
    const CasRun r = run_cas(dir, {"repair", "--force", rec1, rec2, "-o", target});
    EXPECT_EQ(r.code, 2) << target;
    EXPECT_EQ(r.err, "zorvel-cas: " + target +
                         ": is one of the recordings; the recordings are never written\n");
    EXPECT_TRUE(unchanged(rec2, kept)) << target;
  }
}

TEST_F(RepairOutput, AnOutputThatCannotBeWrittenIsReportedAndLeavesNoTrace) {
  ::mkdir(dir.file("sub").c_str(), 0755);
  write_file(dir.file("sub/keep"), {7});
  struct Case {
    std::string out;
    std::vector<std::string> extra;
    const char *reason;
  } cases[] = {
      {rec1 + "/out.cas", {}, "Not a directory"},
      {dir.file("missing/out.cas"), {}, "No such file or directory"},
      {dir.file("sub"), {"--force"}, "Is a directory"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"repair", rec1, rec2, "-o", c.out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, 2) << c.out;
    EXPECT_EQ(r.err, "zorvel-cas: " + c.out + ": " + c.reason + "\n") << c.out;
  }
  EXPECT_EQ(read_file(dir.file("sub/keep")), Bytes{7});
  EXPECT_TRUE(only_expected_entries());
}

// Block 4 is bad in both recordings, each wrong at another byte: merged where the checksum
// leaves one way, written bad and reported with the reason where it leaves more.
TEST_F(RepairOutput, ABlockBadInEveryRecordingIsMergedOrReportedWithTheReason) {
  struct Case {
    const char *what;
    int first_by, second_by; // what bytes 1 and 2 were read wrong by
    int code;
    const char *line;
    const char *result;
  };
  const Case cases[] = {
      {"one combination passes", 1, 2, 0,
       "004 DATA  merged from 1, 2: checksum chose 1 of 4 combinations",
       "14 blocks, all good, 1 merged"},
      {"the wrong bytes cancel", 0x40, -0x40, 1,
       "004 DATA  from 1; still bad (ambiguous: 2 of 4 combinations pass)",
       "14 blocks, 1 still bad"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Blocks a = original, b = original;
    a[4].data[1] = static_cast<uint8_t>(a[4].data[1] + c.first_by);
    b[4].data[2] = static_cast<uint8_t>(b[4].data[2] + c.second_by);
    for (CasBlock *spoilt : {&a[4], &b[4]})
      spoilt->computed_checksum = cas_checksum(spoilt->type, spoilt->length, spoilt->data.data());
    write_recording(rec1, a);
    write_recording(rec2, b);
    const CasRun r = run_cas(dir, {"repair", rec1, rec2, "-o", out, "--force"});
    EXPECT_EQ(r.code, c.code);
    const std::vector<std::string> l = lines(r.out);
    EXPECT_NE(std::find(l.begin(), l.end(), c.line), l.end()) << r.out;
    EXPECT_EQ(l.back(), "wrote " + out + ": " + c.result);
    CasImage written;
    ASSERT_TRUE(written.load(out));
    EXPECT_EQ(cas_block_good(written.blocks[4]), c.code == 0);
    if (c.code == 0) {
      EXPECT_EQ(read_file(out), expected);
    }
  }
}

// Three recordings of one file, each starting at its own time, with the same stretch of one
// data block silenced in each take but the ones named good. Silence near the block's end
// leaves it bad; over its sync byte, the block is not read at all and its tones are left
// over. With no good copy left, repair says where the block lies in every take, so that it
// can be recorded again, and fails; with one, the other takes' tones are that block's.
TEST(RepairRecordings, ABlockLostInEveryTakeIsSaidWithItsTimeInEachAndFails) {
  const auto data = [](int seed) {
    Bytes d;
    for (int i = 0; i < 200; ++i)
      d.push_back(static_cast<uint8_t>(seed + i * 7));
    return d;
  };
  const Bytes before_lost =
      block(128, 0x00, name_data("NARZO", 0)) + block(128, 0x01, data(1)) + block(2, 0x01, data(2));
  const Bytes tape = cat({before_lost, block(2, 0x01, data(3)), block(2, 0x01, data(4)),
                          block(2, 0xFF, {}), leader(1)});
  constexpr int rate = 44100;
  // The lost block's sync byte starts after the silence played ahead of every take.
  const size_t lost_sync = played(before_lost + leader(2), rate).size() - rate / 4;
  // About 25 ms of silence 170 bytes into the block: what is read up to it stays like the
  // block, so that the takes' copies are known for copies of one block.
  constexpr long near_end = 170 * 8 * rate / 1600;
  constexpr long whole = -1; // a take left whole
  const struct {
    const char *what;
    std::vector<long> silenced; // per take: samples after the lost block's sync, or whole
    int code;
    const char *says;   // how the block is said, or nothing
    const char *result; // the last line's counts
  } cases[] = {
      {"bad in all",
       {near_end, near_end, near_end},
       1,
       "bad in all 3 takes: ",
       "6 blocks, 1 still bad"},
      {"bad but good in one", {near_end, whole, near_end}, 0, nullptr, "6 blocks, all good"},
      {"unread in all", {0, 0, 0}, 1, nullptr, "5 blocks, 3 stretches of tape tones with no block"},
      {"unread but good in one", {whole, 0, 0}, 0, nullptr, "6 blocks, all good"},
      {"bad in two, unread in one",
       {near_end, 0, near_end},
       1,
       "bad in 2 of 3 takes, missing in 1: ",
       "6 blocks, 1 still bad, 1 stretch of tape tones with no block"},
  };

  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = {"repair"};
    std::vector<double> sync_seconds;
    for (size_t t = 0; t < c.silenced.size(); ++t) {
      std::vector<float> sound(t * rate / 7, 0.0f); // each take starts at its own time
      const std::vector<float> p = played(tape, rate);
      sound.insert(sound.end(), p.begin(), p.end());
      const long sync = static_cast<long>(t * rate / 7 + lost_sync);
      if (c.silenced[t] != whole)
        std::fill(sound.begin() + sync + c.silenced[t],
                  sound.begin() + sync + c.silenced[t] + rate / 40, 0.0f);
      sync_seconds.push_back(static_cast<double>(sync) / rate);
      args.push_back(dir.file("t" + std::to_string(t) + ".wav"));
      ASSERT_TRUE(write_sound(args.back(), sound, rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    }
    args.insert(args.end(), {"-o", dir.file("out.cas")});
    const CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    const std::vector<std::string> l = lines(r.out);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "wrote " + dir.file("out.cas") + ": " + c.result);
    if (c.code == 0) {
      EXPECT_EQ(r.out.find("block 3 ("), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("tape tones in"), std::string::npos) << r.out;
    }
    if (c.says) {
      // The block with its file, then each take in turn: the time of its sync, or where it is
      // missing (between the blocks around it, which the test does not work out).
      const std::string head = std::string("block 3 (data 3 of NARZO): ") + c.says;
      const auto said = std::find_if(l.begin(), l.end(), [&](const std::string &s) {
        return s.compare(0, head.size(), head) == 0;
      });
      ASSERT_NE(said, l.end()) << head << "\n" << r.out;
      size_t at = head.size();
      for (size_t t = 0; t < sync_seconds.size(); ++t) {
        char time[32];
        std::snprintf(time, sizeof time, " %.2f s", sync_seconds[t]);
        const std::string take = (t ? ", " : "") + dir.file("t" + std::to_string(t) + ".wav") +
                                 (c.silenced[t] == 0 ? " missing (between " : time);
        EXPECT_EQ(said->compare(at, take.size(), take), 0) << take << "\n" << *said;
        at = said->find(t + 1 < sync_seconds.size() ? ", " : "\n", at + take.size());
      }
    }
    // Every take that read nothing of the block says its tones there, from within the
    // silence's length of the sync on.
    for (size_t t = 0; t < sync_seconds.size(); ++t) {
      if (c.code == 0 || c.silenced[t] != 0) continue;
      const std::string head = "tape tones in " + dir.file("t" + std::to_string(t) + ".wav");
      const auto said = std::find_if(l.begin(), l.end(), [&](const std::string &s) {
        return s.compare(0, head.size(), head) == 0;
      });
      ASSERT_NE(said, l.end()) << head << "\n" << r.out;
      const double from = std::atof(said->c_str() + head.size() + std::strlen(" from "));
      EXPECT_NEAR(from, sync_seconds[t] + 0.0125, 0.02) << *said;
    }
  }
}

// Three takes of one file, each at its own speed and starting at its own time, with one data
// block under heavy noise in every take (each its own noise): no take alone reads it, nor can
// their decoded copies be merged, but their sound read together gives it back, bit for bit.
// Heard through the same noise in the same place (a dropout in every take), nothing comes back.
TEST(RepairRecordings, TakesReadTogetherGiveBackABlockNoneHoldsAlone) {
  const auto data = [](int seed) {
    Bytes d;
    for (int i = 0; i < 255; ++i)
      d.push_back(static_cast<uint8_t>(seed * 31 + i * i * 7));
    return d;
  };
  const Bytes before = block(128, 0x00, name_data("NARZO", 0)) + block(128, 0x01, data(1)) +
                       block(2, 0x01, data(2)) + leader(2);
  const Bytes tape =
      cat({before, block(0x01, data(3)), block(2, 0x01, data(4)), block(2, 0xFF, {}), leader(1)});
  constexpr int rate = 22050;
  const std::vector<float> clean = played(tape, rate);
  // The noisy block: from its sync byte to the byte after its checksum.
  const size_t from = played(before, rate).size() - rate / 4;
  const size_t to = played(before + block(0x01, data(3)), rate).size() - rate / 4;
  double power = 0;
  for (size_t i = from; i < to; ++i)
    power += static_cast<double>(clean[i]) * clean[i];
  const double tone = std::sqrt(power / static_cast<double>(to - from));
  const struct {
    const char *what;
    double snr_db; // of the noisy block
    bool same_noise;
    int code;
    const char *line; // how block 3 is said
  } cases[] = {
      {"own noise", -1.5, false, 0, "003 DATA  read from the sound of "},
      {"the same noise", -1.5, true, 1, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> args = {"repair"};
    for (int t = 0; t < 3; ++t) {
      std::mt19937 random(c.same_noise ? 7 : 7 + t);
      std::normal_distribution<double> hiss(0, 1);
      const double loud = tone / std::pow(10.0, c.snr_db / 20), soft = tone / 30;
      std::vector<float> sound(static_cast<size_t>(t * rate / 5), 0.0f);
      for (size_t i = 0; i < clean.size(); ++i)
        sound.push_back(static_cast<float>(
            0.5 * (clean[i] + (i >= from && i < to ? loud : soft) * hiss(random))));
      args.push_back(dir.file("t" + std::to_string(t) + ".wav"));
      // Played a percent faster or slower than written.
      const int speed = rate + (t - 1) * rate / 90;
      ASSERT_TRUE(write_sound(args.back(), sound, speed, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
      run_cas(dir, {"import", "--force", args.back(), "-o", dir.file("alone.cas")});
      CasImage alone;
      ASSERT_TRUE(alone.load(dir.file("alone.cas")));
      const Bytes lost = block(0x01, data(3));
      for (const CasBlock &b : alone.blocks)
        EXPECT_FALSE(cas_block_good(b) && b.length == 255 &&
                     std::equal(b.data.begin(), b.data.begin() + 255, lost.begin() + 3))
            << "take " << t << " alone holds the block";
    }
    args.insert(args.end(), {"-o", dir.file("out.cas")});
    const CasRun r = run_cas(dir, args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    const std::vector<std::string> l = lines(r.out);
    if (c.line) {
      EXPECT_TRUE(std::any_of(l.begin(), l.end(), [&](const std::string &s) {
        return s.compare(0, std::strlen(c.line), c.line) == 0;
      })) << r.out;
    } else {
      EXPECT_EQ(r.out.find("together"), std::string::npos) << r.out;
    }
    if (c.code == 0) {
      CasImage out, want;
      ASSERT_TRUE(out.load(dir.file("out.cas")));
      want.parse_bytes(tape.data(), tape.size());
      ASSERT_EQ(out.blocks.size(), want.blocks.size()) << r.out;
      for (size_t i = 0; i < want.blocks.size(); ++i) {
        out.blocks[i].leader_count = want.blocks[i].leader_count; // as each take heard it
        EXPECT_EQ(block_difference(out.blocks[i], want.blocks[i]), "") << i;
      }
    }
  }
}

// A take that slipped a bit early in a data block and lost the next one whole: its bad copy is
// too unlike the block for the alignment to pair them, and lines up in a position of its own.
// The other takes' times put it on the block's place: it is dropped as that block's reading,
// and the repair gives back the tape with nothing said missing.
TEST(RepairRecordings, ABadCopyThatSlippedIsTakenForTheBlockAtItsPlace) {
  const auto data = [](int seed) {
    Bytes d;
    for (int i = 0; i < 255; ++i)
      d.push_back(static_cast<uint8_t>(seed * 53 + i * i * 11 + i));
    return d;
  };
  std::vector<Bytes> parts = {block(128, 0x00, name_data("SLIP", 0))};
  for (int b = 1; b <= 6; ++b)
    parts.push_back(block(b == 1 ? 128 : 2, 0x01, data(b)));
  parts.push_back(block(2, 0xFF, {}) + leader(1));
  constexpr int rate = 22050;
  // The cycles of bytes, without the player's silence around them.
  const auto cycles = [&](const Bytes &bytes) {
    std::vector<float> s = played(bytes, rate);
    s.erase(s.begin(), s.begin() + rate / 4);
    s.resize(s.size() - rate / 4);
    return s;
  };
  // Block 4 with one bit of its fourth data byte never written, the bits after it one early.
  Bytes slipped;
  {
    std::vector<int> bits;
    for (uint8_t byte : parts[4])
      for (int i = 0; i < 8; ++i)
        bits.push_back((byte >> i) & 1);
    bits.erase(bits.begin() + 8 * (2 + 1 + 3 + 3) + 2);
    bits.push_back(1);
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t byte = 0;
      for (int k = 0; k < 8; ++k)
        byte |= static_cast<uint8_t>(bits[i + k] << k);
      slipped.push_back(byte);
    }
  }
  TempDir dir;
  std::vector<std::string> args = {"repair"};
  for (int t = 0; t < 3; ++t) {
    std::vector<float> sound(static_cast<size_t>(rate / 4 + t * rate / 7), 0.0f);
    for (size_t p = 0; p < parts.size(); ++p) {
      std::vector<float> part = cycles(t == 0 && p == 4 ? slipped : parts[p]);
      // The first take lost block 5 to a dropout: silence as long as the block.
      if (t == 0 && p == 5) std::fill(part.begin(), part.end(), 0.0f);
      sound.insert(sound.end(), part.begin(), part.end());
    }
    sound.resize(sound.size() + rate / 4, 0.0f);
    args.push_back(dir.file("t" + std::to_string(t) + ".wav"));
    const int speed = rate + (t - 1) * rate / 90;
    ASSERT_TRUE(write_sound(args.back(), sound, speed, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  }
  const CasRun take = run_cas(dir, {"import", args[1], "-o", dir.file("t0.cas")});
  CasImage alone;
  ASSERT_TRUE(alone.load(dir.file("t0.cas")));
  ASSERT_EQ(alone.blocks.size(), 7u) << take.out;
  ASSERT_FALSE(cas_block_good(alone.blocks[4])) << take.out;

  args.insert(args.end(), {"-o", dir.file("out.cas")});
  const CasRun r = run_cas(dir, args);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("dropped block 004 of recording 1"), std::string::npos) << r.out;
  CasImage out, want;
  ASSERT_TRUE(out.load(dir.file("out.cas")));
  const Bytes tape =
      cat({parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7]});
  want.parse_bytes(tape.data(), tape.size());
  ASSERT_EQ(out.blocks.size(), want.blocks.size()) << r.out;
  for (size_t i = 0; i < want.blocks.size(); ++i) {
    out.blocks[i].leader_count = want.blocks[i].leader_count;
    EXPECT_EQ(block_difference(out.blocks[i], want.blocks[i]), "") << i;
  }
}

// Three takes of an image at 1.5 dB as noise_takes makes them (each with its own noise, a speed
// 1.2 % slow, at speed or 1.2 % fast, and its own start), repaired together into out.cas.
CasRun repair_noisy_takes(const std::string &cas, Player player, uint32_t seed,
                          const TempDir &dir) {
  constexpr int rate = 22050;
  std::vector<std::string> args = {"repair"};
  for (int t = 0; t < 3; ++t) {
    std::vector<float> sound(static_cast<size_t>(t * rate / 7), 0.0f);
    const std::vector<float> noisy =
        with_noise(tape_sound(cas, player, rate), 1.5, seed * 1000 + static_cast<uint32_t>(t));
    sound.insert(sound.end(), noisy.begin(), noisy.end());
    args.push_back(dir.file("take" + std::to_string(t) + ".wav"));
    if (!write_sound(args.back(), sound, rate + (t - 1) * rate / 85, 1,
                     SF_FORMAT_WAV | SF_FORMAT_FLOAT))
      return {};
  }
  args.insert(args.end(), {"-o", dir.file("out.cas")});
  return run_cas(dir, args);
}

// Takes found by noise_takes at 1.5 dB: three takes of an image, each with its own noise,
// speed and start, where most blocks are lost. Every block comes back in the tape's order and
// nothing is said missing, although:
// - grandprix exported, seed 3: the content alone lined blocks that only different takes hold
//   up in the wrong order (and as every block was good the repair said all was well);
// - grandprix exported, seed 2: a take's bad copy stood apart as a block of its own beside a
//   block only read from the takes together, and seen as that block's reading only once it is
//   read; a bad copy whose length byte was misread ended early, and the tones after it were
//   said as holding no block;
// - snakey exported, seed 1: a take's bad copy was lined up with the next block, which the
//   takes' sound then gave back without that take, and the tones where that block really lies
//   in it were said as holding no block;
// - snakey exported, seed 3: bad copies lay more than a few places from the blocks they are
//   readings of until the takes' times ordered the blocks, and stayed as blocks still bad;
// - blitz exported, seed 1: the content lined two good blocks that differ up as one (its data
//   blocks are much alike), said as a conflict without majority, and lost one of them; the
//   takes' times put them seconds apart.
TEST(RepairRecordings, TheTakesTimesPutBlocksInTheirOrderAndAccountForTheirTones) {
  const struct {
    const char *image;
    Player player;
    uint32_t seed;
  } cases[] = {{"grandprix_coco.cas", Player::ours, 3},
               {"grandprix_coco.cas", Player::ours, 2},
               {"snakey.cas", Player::ours, 1},
               {"snakey.cas", Player::ours, 3},
               {"blitz_coco.cas", Player::ours, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.image) + " seed " + std::to_string(c.seed));
    const std::string cas = std::string(ZORVEL_CORPUS) + "/" + c.image;
    TempDir dir;
    const CasRun r = repair_noisy_takes(cas, c.player, c.seed, dir);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    CasImage out;
    ASSERT_TRUE(out.load(dir.file("out.cas")));
    const CasImage want = blocks_on_tape(cas);
    ASSERT_EQ(out.blocks.size(), want.blocks.size()) << r.out;
    for (size_t i = 0; i < want.blocks.size(); ++i) {
      out.blocks[i].leader_count = want.blocks[i].leader_count;
      EXPECT_EQ(block_difference(out.blocks[i], want.blocks[i]), "") << i << "\n" << r.out;
    }
  }
}

// Found by noise_takes (blitz played plainly, 1.5 dB, seed 9): a good block that two takes hold
// stood twice in the result, once from each, after the times parted one copy from a conflict.
// The second copy's place, carried from the other take through a block nine seconds away, fell
// 0.11 s off the first: takes a percent apart in speed drift that far. Most blocks are lost
// there, so the repair exits 1, but no block is given twice.
TEST(RepairRecordings, ABlockTwoTakesHoldIsGivenOnce) {
  const std::string cas = std::string(ZORVEL_CORPUS) + "/blitz_coco.cas";
  TempDir dir;
  const CasRun r = repair_noisy_takes(cas, Player::plain, 9, dir);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  CasImage out;
  ASSERT_TRUE(out.load(dir.file("out.cas")));
  const TakeCount count = count_blocks(cas, out);
  EXPECT_EQ(count.invented, 0u) << r.out;
  EXPECT_GE(count.read, 10u) << r.out;
}

// The real machine's recording with a dropout in its data block, given twice and beside its
// own image: the block is said with its time in the recordings and its number in the image.
// The file's name is blank, so none is said.
TEST(RepairRecordings, ARealTakeSaysTheLostBlockByTimeAndAnImageByNumber) {
  NEED_RECORDINGS();
  TempDir dir;
  const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), image = dir.file("a.cas");
  write_file(a, read_file(wav_file("dragon32_helloworld_real_dropout.wav")));
  write_file(b, read_file(a));
  ASSERT_EQ(run_cas(dir, {"import", a, "-o", image}).code, 1);
  const CasRun r = run_cas(dir, {"repair", a, b, image, "-o", dir.file("out.cas")});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  const std::vector<std::string> l = lines(r.out);
  const std::string said = "block 1 (data 1): bad in all 3 takes: " + a + " 2.10 s, " + b +
                           " 2.10 s, " + image + " block 1";
  EXPECT_NE(std::find(l.begin(), l.end(), said), l.end()) << said << "\n" << r.out;
}

} // namespace
