// Undo and redo across two images, and what "changed" means around loads and saves.
#include <gtest/gtest.h>

#include "edit_history.h"

namespace {

// A block told apart from others by its type and one data byte.
CasBlock block(uint8_t tag) {
  // The tag is written before the checksum is taken, so each block starts out good.
  CasBlock b;
  b.type = 0x01;
  b.length = 1;
  b.data[0] = tag;
  b.stored_checksum = b.computed_checksum = cas_checksum(b.type, b.length, b.data.data());
  return b;
}

// Fills the blocks directly, past any EditHistory, so they form the unchanged state that later
// steps start from.
CasImage image_of(std::initializer_list<uint8_t> tags) {
  CasImage img;
  for (uint8_t t : tags)
    img.blocks.push_back(block(t));
  return img;
}

// The tags of an image's blocks, a short picture of its order.
std::vector<int> tags(const CasImage &img) {
  // Collected as int so that a failed comparison prints numbers and not characters.
  std::vector<int> out;
  for (const CasBlock &b : img.blocks)
    out.push_back(b.data[0]);
  return out;
}

TEST(EditHistory, UndoAndRedoWalkBothImagesBackAndForthInTheOrderOfTheSteps) {
  CasImage a = image_of({1, 2, 3}), b = image_of({7, 8});
  // undo and redo are given no image: the history finds it from the earlier steps and hands back
  // its address. Both images therefore have to stay where they are while h is in use.
  EditHistory h;
  struct State {
    std::vector<int> a, b;
  };
  // Entry 0 is the start and entry k the state after step k, so undoing step k must lead back to
  // entry k - 1.
  std::vector<State> seen{{tags(a), tags(b)}};
  CasBlock edited = block(2);
  edited.data[0] = 22;
  edited.stored_checksum = 0x99; // kept as given: the editor sets both checksums itself

  ASSERT_TRUE(h.insert(b, 1, a.blocks[0])); // a transfer to the right
  seen.push_back({tags(a), tags(b)});
  ASSERT_TRUE(h.erase(a, 2)); // Delete block on the left
  seen.push_back({tags(a), tags(b)});
  ASSERT_TRUE(h.replace(a, 1, edited)); // Update block on the left
  seen.push_back({tags(a), tags(b)});
  // Index 3 equals the block count, which insert allows as appending. The block passed lies in the
  // same vector that grows, so its value must survive that.
  ASSERT_TRUE(h.insert(b, 3, b.blocks[0])); // appended behind its last block
  seen.push_back({tags(a), tags(b)});
  ASSERT_EQ(seen.back().a, (std::vector<int>{1, 22}));
  ASSERT_EQ(seen.back().b, (std::vector<int>{7, 1, 8, 7}));
  EXPECT_EQ(a.blocks[1].stored_checksum, 0x99);

  // The steps' places, newest first, as undo meets them. With five states i starts at 4, and 5 - 1
  // - 4 = 0 picks the first row.
  const EditPlace places[] = {{&b, 3}, {&a, 1}, {&a, 2}, {&b, 1}};
  for (size_t i = seen.size() - 1; i > 0; --i) {
    const EditPlace p = h.undo();
    SCOPED_TRACE("undo back to state " + std::to_string(i - 1));
    EXPECT_EQ(p.image, places[seen.size() - 1 - i].image);
    EXPECT_EQ(p.index, places[seen.size() - 1 - i].index);
    EXPECT_EQ(tags(a), seen[i - 1].a);
    EXPECT_EQ(tags(b), seen[i - 1].b);
  }
  EXPECT_EQ(a.blocks[1].stored_checksum, block(2).stored_checksum) << "replace undone whole";
  // An empty history answers with a null image and leaves the blocks alone.
  EXPECT_EQ(h.undo().image, nullptr) << "nothing left to undo";
  EXPECT_EQ(tags(a), seen[0].a);

  for (size_t i = 1; i < seen.size(); ++i) {
    SCOPED_TRACE("redo to state " + std::to_string(i));
    EXPECT_NE(h.redo().image, nullptr);
    EXPECT_EQ(tags(a), seen[i].a);
    EXPECT_EQ(tags(b), seen[i].b);
  }
  EXPECT_EQ(h.redo().image, nullptr) << "nothing left to redo";
  EXPECT_EQ(a.blocks[1].stored_checksum, 0x99);
}

TEST(EditHistory, ANewStepAfterUndoDropsWhatCouldBeRedone) {
  CasImage a = image_of({1, 2, 3});
  EditHistory h;
  h.erase(a, 0);
  h.erase(a, 0);
  h.undo();
  ASSERT_EQ(tags(a), (std::vector<int>{2, 3}));
  // After two erasures and one undo the blocks are 2, 3, so index 2 appends. This step takes the
  // place of the undone second erasure.
  h.insert(a, 2, block(9));
  EXPECT_EQ(h.redo().image, nullptr);
  EXPECT_EQ(tags(a), (std::vector<int>{2, 3, 9}));
  h.undo();
  h.undo();
  EXPECT_EQ(tags(a), (std::vector<int>{1, 2, 3}));
}

TEST(EditHistory, StepsOutsideTheImageChangeAndRecordNothing) {
  CasImage a = image_of({1, 2});
  EditHistory h;
  EXPECT_FALSE(h.erase(a, 2));
  EXPECT_FALSE(h.replace(a, 2, block(5)));
  // Insert accepts index 2, the end, so 3 is its first bad index; for erase and replace it is
  // already 2.
  EXPECT_FALSE(h.insert(a, 3, block(5)));
  EXPECT_EQ(tags(a), (std::vector<int>{1, 2}));
  EXPECT_FALSE(h.changed(a));
  EXPECT_EQ(h.undo().image, nullptr);
}

// changed() after each action, for the left image; the right one only ever takes a step.
TEST(EditHistory, ChangedFollowsStepsSavesUndoAndLoads) {
  CasImage a = image_of({1, 2, 3}), b = image_of({7});
  EditHistory h;
  enum Action { step_a, step_b, undo, redo, save_a, load_a };
  // The rows run in order on the same images and history, so each one depends on those before it.
  // The steps form one shared sequence: in the fourth row undo takes back b's step because a's is
  // already undone.
  const struct {
    Action action;
    bool a_changed;
    const char *why;
  } story[] = {
      {step_b, false, "a step on the other image"},
      {step_a, true, "a step"},
      {undo, false, "a's step taken back: as loaded"},
      {undo, false, "the other image's step taken back"},
      {redo, false, "the other image's step again"},
      {redo, true, "a's step again"},
      {save_a, false, "saved"},
      {undo, true, "undone past the save"},
      {redo, false, "back at what was saved"},
      {step_a, true, "a step after the save"},
      {undo, false, "back at what was saved"},
      {step_a, true, "a different step: the one that matched the save is gone"},
      {undo, false, "at the save again"},
      {undo, true, "before the save"},
      {load_a, false, "loaded again"},
      {undo, false, "undo reaches only the other image now"},
  };
  for (const auto &s : story) {
    SCOPED_TRACE(s.why);
    switch (s.action) {
    case step_a:
      h.erase(a, 0);
      break;
    case step_b:
      h.insert(b, 0, block(8));
      break;
    case undo:
      h.undo();
      break;
    case redo:
      h.redo();
      break;
    case save_a:
      h.mark_saved(a);
      break;
    case load_a:
      // The blocks are not read again here: forget drops a's steps and takes its present blocks as
      // unchanged. The step on b stays and can still be undone.
      h.forget(a);
      break;
    }
    EXPECT_EQ(h.changed(a), s.a_changed);
  }
  EXPECT_EQ(tags(b), std::vector<int>{7}) << "the last undo took back the other image's step";
  EXPECT_FALSE(h.changed(b));
}

TEST(EditHistory, ForgettingOneImageKeepsTheOthersStepsInOrder) {
  CasImage a = image_of({1, 2}), b = image_of({7, 8});
  EditHistory h;
  // The steps alternate between the images, so dropping a's must close the gaps and leave b's two
  // in sequence.
  h.erase(b, 0);
  h.erase(a, 0);
  h.erase(b, 0);
  h.erase(a, 0);
  h.undo(); // a's last step, now waiting to be redone
  h.forget(a);
  // Assigned into the same object, so a step on a that had wrongly survived would now act on the
  // new blocks.
  a = image_of({5}); // what the new load read
  EXPECT_FALSE(h.changed(a));
  EXPECT_TRUE(h.changed(b));
  EXPECT_EQ(h.redo().image, nullptr) << "a's step taken back went with the load";
  // The two undos take b from empty to 8 and then to 7, 8, with nothing of a's in between.
  EXPECT_EQ(h.undo().image, &b);
  EXPECT_EQ(tags(b), (std::vector<int>{8}));
  EXPECT_EQ(h.undo().image, &b);
  EXPECT_EQ(tags(b), (std::vector<int>{7, 8}));
  EXPECT_EQ(h.undo().image, nullptr);
  EXPECT_EQ(tags(a), (std::vector<int>{5}));
  EXPECT_FALSE(h.changed(b));
}

} // namespace
