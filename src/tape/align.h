// Lines up several recordings of one tape block by block, by content rather than position,
// so that a block one recording lost or read twice does not shift the blocks after it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "block_stream.h"
#include "cas_block.h"

// Marks a recording that has no block at an aligned position.
constexpr size_t no_block = SIZE_MAX;

// One aligned position: for each recording, the index of its block there or no_block. A tape
// of millions of tiny blocks has a position for each, so up to three recordings are held in
// sixteen bytes without an allocation of their own; block indices fit in 32 bits, as a file
// of blocks of at least four bytes holds fewer than 2^32 - 1 of them.
class AlignedPosition {
public:
  // Writable access to one recording's index.
  class Slot {
  public:
    explicit Slot(uint32_t *at) : at_(at) {}
    operator size_t() const { return load(*at_); }
    Slot &operator=(size_t index) {
      *at_ = store(index);
      return *this;
    }
    Slot &operator=(const Slot &other) { return *this = static_cast<size_t>(other); }

  private:
    uint32_t *at_;
  };

  class const_iterator {
  public:
    const_iterator(const AlignedPosition *p, size_t r) : p_(p), r_(r) {}
    size_t operator*() const { return (*p_)[r_]; }
    const_iterator &operator++() {
      ++r_;
      return *this;
    }
    bool operator!=(const const_iterator &o) const { return r_ != o.r_; }

  private:
    const AlignedPosition *p_;
    size_t r_;
  };

  AlignedPosition() = default;
  explicit AlignedPosition(size_t recordings, size_t index = no_block);
  AlignedPosition(std::initializer_list<size_t> indices);
  AlignedPosition(const AlignedPosition &other);
  AlignedPosition(AlignedPosition &&other) noexcept;
  AlignedPosition &operator=(const AlignedPosition &other);
  AlignedPosition &operator=(AlignedPosition &&other) noexcept;
  ~AlignedPosition() { release(); }

  size_t size() const { return n_; }
  size_t operator[](size_t r) const { return load(slots()[r]); }
  Slot operator[](size_t r) { return Slot(slots() + r); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, n_}; }
  bool operator==(const AlignedPosition &other) const;
  bool operator!=(const AlignedPosition &other) const { return !(*this == other); }

private:
  static constexpr uint32_t none = UINT32_MAX;
  static constexpr size_t held = 3; // recordings held in place
  static size_t load(uint32_t v) { return v == none ? no_block : v; }
  static uint32_t store(size_t index) {
    return index == no_block ? none : static_cast<uint32_t>(index);
  }
  bool outside() const { return n_ > held; }
  uint32_t *heap() const; // the slots of more than three recordings, kept in in_[0..1]
  const uint32_t *slots() const { return outside() ? heap() : in_; }
  uint32_t *slots() { return outside() ? heap() : in_; }
  void allocate(size_t n);
  void release();

  uint32_t n_ = 0;
  uint32_t in_[held] = {none, none, none};
};

// Type, length and the valid data bytes are the same.
bool same_content(const BlockView &a, const BlockView &b);
bool same_content(const CasBlock &a, const CasBlock &b);

// Share of equal bytes over type, length and the longer of the two data parts, 0 to 1.
double block_similarity(const BlockView &a, const BlockView &b);

// A damaged block that is more like good than not: it may be a copy of it.
bool may_be_copy(const BlockView &damaged, const BlockView &good);

// A damaged block that plainly is a copy of good: the same content under a wrong checksum, or
// like it under the checksum it was written with.
bool plain_copy(const BlockView &damaged, const BlockView &good);

// Moves the element at from to to, the ones between shifting by one place to make room.
template <typename Sequence> void move_element(Sequence &s, size_t from, size_t to) {
  const auto f = s.begin() + static_cast<std::ptrdiff_t>(from);
  const auto t = s.begin() + static_cast<std::ptrdiff_t>(to);
  if (from > to)
    std::rotate(t, f, f + 1);
  else
    std::rotate(f, f + 1, t + 1);
}

// Aligned positions held as one column of block indices per recording: four bytes per
// recording and position, where a tape of millions of tiny blocks has a position for each.
// A run of positions is rebuilt recording by recording. Columns are held in pieces, so that
// one rebuilt with room for fresh positions gives back the old pieces as the new ones fill.
class Alignment {
public:
  static constexpr uint32_t none = UINT32_MAX; // a recording without a block there
  using Column = std::deque<uint32_t>;

  Alignment() = default;
  explicit Alignment(size_t recordings) : columns_(recordings) {}

  size_t recordings() const { return columns_.size(); }
  size_t size() const { return columns_.empty() ? 0 : columns_[0].size(); }
  // The recording's block at the position, or no_block.
  size_t at(size_t position, size_t recording) const {
    const uint32_t v = columns_[recording][position];
    return v == none ? no_block : v;
  }
  // How many recordings have a block at the position.
  size_t support(size_t position) const;
  Column &column(size_t recording) { return columns_[recording]; }
  const Column &column(size_t recording) const { return columns_[recording]; }
  // Puts the position at from in the place of the one at to.
  void copy_position(size_t from, size_t to);
  // Takes the position at from out and puts it back before the one now at to; those between
  // close up.
  void move_position(size_t from, size_t to);
  void resize(size_t positions);
  AlignedPosition position(size_t index) const;

private:
  std::vector<Column> columns_;
};

// Adds the recordings one after the other to a growing alignment. Good blocks whose content
// occurs once on both sides are fixed first (in order); the stretches between them are
// aligned by similarity, so damaged blocks still pair with the block they were read from.
// The recordings are read in place, so that memory stays near the size of their files.
Alignment align_blocks(const std::vector<const PackedBlocks *> &recordings);
// The same position by position.
std::vector<AlignedPosition> align_recordings(const std::vector<const PackedBlocks *> &recordings);
// The same for blocks already read one by one.
std::vector<AlignedPosition>
align_recordings(const std::vector<const std::vector<CasBlock> *> &recordings);

// Recordings held as blocks, packed for the aligner; the views point into `packed`, which
// does not move its elements when the whole is moved.
struct PackedRecordings {
  std::vector<PackedBlocks> packed;
  std::vector<const PackedBlocks *> views;
};
PackedRecordings pack_recordings(const std::vector<const std::vector<CasBlock> *> &recordings);
