// The target tree's bookkeeping of the directories a run made: only those
// go again when they are left empty.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/scratch.h"
#include "tools/zpa/extract/target_dirs.h"

namespace {

// A directory that appears after the tree has read its parent's names (made
// by someone else meanwhile) is used, but it is not the run's, and an empty
// one stays when the run removes the empty directories it made.
TEST(TargetTree, RemovesOnlyTheEmptyDirectoriesItMade) {
  zpint::Scratch s("target-tree");
  int root = open(s.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_NE(root, -1);
  zpa::TargetTree tree(root, s.root());
  zpa::TargetTree::Place place;
  int err = 0;
  std::string where;
  ASSERT_TRUE(tree.locate({"first.txt"}, &place, &err, &where));  // reads the root's names
  zpint::MakeDirs(s.Path("theirs"));
  ASSERT_TRUE(tree.locate({"theirs", "a.txt"}, &place, &err, &where)) << err;
  ASSERT_TRUE(tree.locate({"mine", "b.txt"}, &place, &err, &where)) << err;
  tree.removeEmptyMade();
  EXPECT_TRUE(zpint::Exists(s.Path("theirs")));
  EXPECT_FALSE(zpint::Exists(s.Path("mine")));
}

}  // namespace
