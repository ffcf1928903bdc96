// The changes made to images since they were loaded, kept so that they can be taken back and
// done again in the order they were made, across images, and so that an image knows whether
// it holds changes that are not saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "cas_image.h"

// The block a step changed: an image and an index in its blocks.
struct EditPlace {
  CasImage *image = nullptr; // null: there was nothing to take back or do again
  size_t index = 0;
};

class EditHistory {
public:
  // Each makes the change and records it; an index out of range changes and records nothing
  // and gives false.
  bool erase(CasImage &image, size_t index);
  bool insert(CasImage &image, size_t index, const CasBlock &block);
  bool replace(CasImage &image, size_t index, const CasBlock &block);

  // Takes back the latest step still done, or does again the latest one taken back; a new
  // change after undo drops the steps taken back.
  EditPlace undo();
  EditPlace redo();

  // The image was loaded again: its steps no longer fit its blocks and it holds no changes.
  void forget(const CasImage &image);
  // The image as it stands now was written to a file.
  void mark_saved(const CasImage &image);
  // Whether the image differs from what was loaded or last saved (undoing back to that
  // point makes it unchanged again, undoing past a save makes it changed).
  bool changed(const CasImage &image) const;

private:
  enum class Kind : uint8_t { erase, insert, replace };
  struct Step {
    Kind kind;
    CasImage *image;
    size_t index;
    CasBlock block; // erase: the block removed; insert: the block put in; replace: the other
                    // version of the block, swapped with the image's on undo and redo
    uint64_t id;    // names the state the image is in once this step is done
  };
  void record(Kind kind, CasImage &image, size_t index, const CasBlock &block);
  static void apply(Step &step, bool forward);
  uint64_t state(const CasImage &image) const;
  uint64_t &saved_state(const CasImage &image);

  std::vector<Step> done_;                                   // oldest first
  std::vector<Step> undone_;                                 // the latest taken back last
  std::vector<std::pair<const CasImage *, uint64_t>> saved_; // state at the last load or save
  uint64_t next_id_ = 1; // 0 is the state of an image with no steps done
};
