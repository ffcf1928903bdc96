// What a file manager drops, decoded to the first local path or refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include "dropped_files.h"

namespace {

TEST(DroppedFiles, FirstLocalFileIsDecodedAndAnythingElseRefused) {
  // Zeroed and filled to at most one byte less than its size, so the name stays terminated even if
  // gethostname cuts it short. The real host name is needed for the row where a URI names this
  // computer.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // Escapes are decoded once: "%23%251" gives "#%1", the "%1" left by "%25" staying as it is.
  // Refusals name the line without its line end. Rows with a null byte pass their length, as the
  // string would otherwise stop there.
  const struct {
    std::string dropped;
    bool ok;
    std::string path_or_refused; // the path when ok, else what the refusal names
  } cases[] = {
      {"file:///home/me/tape.cas\r\n", true, "/home/me/tape.cas"},
      {"file:///home/me/tape.cas", true, "/home/me/tape.cas"},
      {"file:///tmp/My%20Tapes/%C3%A9t%C3%A9%23%251.cas\r\n", true, "/tmp/My Tapes/été#%1.cas"},
      {"file://localhost/srv/a.cas\n", true, "/srv/a.cas"},
      {"file://" + std::string(host) + "/srv/b.cas\r\n", true, "/srv/b.cas"},
      {"file:///first.cas\r\nfile:///second.cas\r\n", true, "/first.cas"},
      {"# a comment line\r\n\r\nfile:///after.cas\r\n", true, "/after.cas"},
      {"/plain/path with spaces.cas\n", true, "/plain/path with spaces.cas"},
      {"file://far-away-host.example/x.cas\r\n", false, "file://far-away-host.example/x.cas"},
      {"http://example.com/tape.cas\r\n", false, "http://example.com/tape.cas"},
      {"smb://nas/share/tape.cas", false, "smb://nas/share/tape.cas"},
      {"file:///broken%2", false, "file:///broken%2"},
      {"file:///broken%zz.cas", false, "file:///broken%zz.cas"},
      {"file:///nul%00.cas", false, "file:///nul%00.cas"},
      {"file://", false, "file://"},
      {"tape.cas", false, "tape.cas"},
      {std::string("\x01\xff\x80garbage\0more", 15), false,
       std::string("\x01\xff\x80garbage\0more", 15)},
      {"", false, ""},
      {"\r\n\r\n", false, ""},
      {std::string("/with\0nul", 9), false, std::string("/with\0nul", 9)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dropped);
    // Fresh strings for every row, so a result left from an earlier one cannot satisfy the
    // comparison.
    std::string path, refused;
    // Asserted, not just expected, because c.ok chooses which output is compared next; with the
    // wrong answer that comparison would mean nothing.
    ASSERT_EQ(first_dropped_path(c.dropped, path, refused), c.ok);
    EXPECT_EQ(c.ok ? path : refused, c.path_or_refused);
  }
}

} // namespace
