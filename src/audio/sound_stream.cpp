/*
 * Reads a recording through libsndfile in chunks and passes one channel, or the average of all, to
 * a sink as 32-bit samples. stream_channel opens the file, turns on scaling for floating-point
 * formats, seeks, then loops: IntFrames fills an interleaved buffer, one channel is picked or
 * mixed from it, and the sink gets the result. read_channel is the same path with a sink that
 * appends to a vector.
 */
#include "sound_stream.h"

#include <algorithm>
#include <memory>
#include <sndfile.h>

#include "read_file.h"

namespace {

constexpr sf_count_t chunk_frames = 16384;

struct SoundCloser {
  void operator()(SNDFILE *f) const { sf_close(f); }
};

} // namespace

bool sound_float_samples(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
  case SF_FORMAT_FLOAT:
  case SF_FORMAT_DOUBLE:
  case SF_FORMAT_VORBIS:
  case SF_FORMAT_OPUS:
  case SF_FORMAT_MPEG_LAYER_I:
  case SF_FORMAT_MPEG_LAYER_II:
  case SF_FORMAT_MPEG_LAYER_III:
    return true;
  default:
    return false;
  }
}

IntFrames::IntFrames(SNDFILE *sound, const SF_INFO &info)
    : sound_(sound), channels_(std::max(1, info.channels)) {
  const int sub = info.format & SF_FORMAT_SUBMASK;
  shorts_ = sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
}

sf_count_t IntFrames::read(int32_t *out, sf_count_t frames) {
  if (!shorts_) return sf_readf_int(sound_, out, frames);
  buffer_.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels_));
  const sf_count_t got = sf_readf_short(sound_, buffer_.data(), frames);
  // libsndfile's shorts are its ints' top halves for these formats.
  const size_t n = static_cast<size_t>(std::max<sf_count_t>(got, 0)) * channels_;
  // The shift is done unsigned because the sample may be negative: -1 becomes 0xFFFFFFFF, then
  // 0xFFFF0000, which is -65536.
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(buffer_[i])) << 16);
  return got;
}

bool stream_channel(const std::string &path, int channel, int64_t from, int64_t to,
                    const ChannelSink &put, std::string &reason) {
  ReadFile file(path); // never blocks on a FIFO or a device
  if (!file.ok()) {
    reason = file.reason();
    return false;
  }
  SF_INFO info{};
  // release() gives up the descriptor and SF_TRUE makes sf_close close it, so it has one owner.
  std::unique_ptr<SNDFILE, SoundCloser> sound(sf_open_fd(file.release(), SFM_READ, &info, SF_TRUE));
  if (!sound) {
    reason = std::string("not a sound file libsndfile reads (") + sf_strerror(nullptr) + ")";
    return false;
  }
  // This must come before the first read, since it changes how later integer reads convert.
  if (sound_float_samples(info.format))
    sf_command(sound.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  const int channels = info.channels;
  if (channels < 1 || channel >= channels) {
    reason = "the recording has no such channel";
    return false;
  }
  from = std::max<int64_t>(from, 0);
  if (from > 0 && sf_seek(sound.get(), from, SEEK_SET) != from) {
    reason = "the recording cannot go to sample " + std::to_string(from);
    return false;
  }
  std::vector<int32_t> frames(static_cast<size_t>(chunk_frames) * channels);
  std::vector<int32_t> one(static_cast<size_t>(chunk_frames));
  IntFrames reader(sound.get(), info);
  // With from 0 and to 20000 this reads 16384 frames, then 3616. An empty range hands out nothing
  // and still succeeds.
  for (int64_t at = from; to < 0 || at < to;) {
    const sf_count_t want = to < 0 ? chunk_frames : std::min<sf_count_t>(chunk_frames, to - at);
    const sf_count_t got = reader.read(frames.data(), want);
    if (got <= 0) break;
    at += got;
    const size_t n = static_cast<size_t>(got);
    if (channels == 1) {
      if (!put(frames.data(), n)) return true;
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      if (channel >= 0) {
        one[i] = frames[i * channels + channel];
        continue;
      }
      // The sum needs 64 bits: 2000000000 and 1000000000 overflow int32_t before the division
      // brings them back to 1500000000.
      int64_t sum = 0;
      for (int c = 0; c < channels; ++c)
        sum += frames[i * channels + c];
      one[i] = static_cast<int32_t>(sum / channels);
    }
    if (!put(one.data(), n)) return true;
  }
  return true;
}

bool read_channel(const std::string &path, int channel, int64_t from, int64_t to,
                  std::vector<int32_t> &samples, std::string &reason) {
  // Cleared before anything can fail, so a failed open or seek leaves no old samples behind.
  samples.clear();
  return stream_channel(
      path, channel, from, to,
      [&samples](const int32_t *s, size_t n) {
        samples.insert(samples.end(), s, s + n);
        return true;
      },
      reason);
}
