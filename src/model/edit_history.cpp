/*
 * Changes the blocks of images through two stacks of steps shared by all images. A new change is
 * recorded on done_ and then applied; undo moves the newest step to undone_ and applies it
 * backwards, and redo does the reverse. The id of an image's newest done step names its state,
 * which is compared with the id noted at the last load or save.
 */
#include "edit_history.h"

#include <algorithm>

bool EditHistory::erase(CasImage &image, size_t index) {
  if (index >= image.blocks.size()) return false;
  record(Kind::erase, image, index, image.blocks[index]);
  apply(done_.back(), true);
  return true;
}

bool EditHistory::insert(CasImage &image, size_t index, const CasBlock &block) {
  if (index > image.blocks.size()) return false;
  record(Kind::insert, image, index, block);
  apply(done_.back(), true);
  return true;
}

bool EditHistory::replace(CasImage &image, size_t index, const CasBlock &block) {
  if (index >= image.blocks.size()) return false;
  // The step starts with the new block; the swap in apply leaves the old one in it for undo.
  record(Kind::replace, image, index, block);
  apply(done_.back(), true);
  return true;
}

EditPlace EditHistory::undo() {
  if (done_.empty()) return {};
  undone_.push_back(std::move(done_.back()));
  done_.pop_back();
  // Applied after the move, since a replace swaps blocks and the step that is kept must receive
  // the image's.
  apply(undone_.back(), false);
  return {undone_.back().image, undone_.back().index};
}

EditPlace EditHistory::redo() {
  if (undone_.empty()) return {};
  done_.push_back(std::move(undone_.back()));
  undone_.pop_back();
  apply(done_.back(), true);
  return {done_.back().image, done_.back().index};
}

void EditHistory::forget(const CasImage &image) {
  const auto of_image = [&](const Step &s) { return s.image == &image; };
  done_.erase(std::remove_if(done_.begin(), done_.end(), of_image), done_.end());
  undone_.erase(std::remove_if(undone_.begin(), undone_.end(), of_image), undone_.end());
  saved_state(image) = 0;
}

void EditHistory::mark_saved(const CasImage &image) {
  saved_state(image) = state(image);
}

// Insert (id 1), save, undo: state 0 against 1, so changed. Another insert gets id 2, as ids are
// not reused, and still differs.
bool EditHistory::changed(const CasImage &image) const {
  for (const auto &[img, id] : saved_)
    if (img == &image) return state(image) != id;
  return state(image) != 0;
}

void EditHistory::record(Kind kind, CasImage &image, size_t index, const CasBlock &block) {
  undone_.clear(); // a new change leaves nothing to redo
  done_.push_back({kind, &image, index, block, next_id_++});
}

void EditHistory::apply(Step &s, bool forward) {
  std::vector<CasBlock> &blocks = s.image->blocks;
  const auto at = blocks.begin() + static_cast<std::ptrdiff_t>(std::min(s.index, blocks.size()));
  // Every change to an image goes through here, so the index fits; the checks only keep an
  // image changed behind the history's back from being written past its end.
  const bool put_in = (s.kind == Kind::insert) == forward;
  // Undoing an erase makes put_in false == false, so the block goes back in.
  if (s.kind == Kind::replace) {
    if (s.index < blocks.size()) std::swap(*at, s.block);
  } else if (put_in) {
    if (s.index <= blocks.size()) blocks.insert(at, s.block);
  } else if (s.index < blocks.size()) {
    blocks.erase(at);
  }
}

// The id of the latest step done on the image, 0 when none is.
uint64_t EditHistory::state(const CasImage &image) const {
  for (auto s = done_.rbegin(); s != done_.rend(); ++s)
    if (s->image == &image) return s->id;
  return 0;
}

uint64_t &EditHistory::saved_state(const CasImage &image) {
  for (auto &[img, id] : saved_)
    if (img == &image) return id;
  saved_.emplace_back(&image, 0);
  return saved_.back().second;
}
