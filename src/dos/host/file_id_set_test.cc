#include "dos/host/file_id_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace dos {
namespace {

// Identities put in and taken out in a random order, against a plain set: the flat set holds the
// same ones at every step, through its growth and the moves its removals make.
TEST(FileIdSetTest, HoldsWhatAPlainSetHolds) {
  std::mt19937 random(7);
  FileIdSet flat;
  std::set<std::pair<dev_t, ino_t>> plain;
  // Few devices and inodes close together, as a directory's files have them, so runs form.
  std::uniform_int_distribution<int> dev(1, 3);
  std::uniform_int_distribution<int> ino(1, 4000);
  std::uniform_int_distribution<int> step(0, 2);
  for (int i = 0; i < 60000; ++i) {
    const FileId id{static_cast<dev_t>(dev(random)), static_cast<ino_t>(ino(random))};
    if (step(random) == 0) {
      flat.erase(id);
      plain.erase({id.dev, id.ino});
    } else {
      flat.insert(id);
      plain.insert({id.dev, id.ino});
    }
    if (i % 5000 == 0 || i == 59999) {
      for (int d = 1; d <= 3; ++d) {
        for (int n = 1; n <= 4000; ++n) {
          const FileId probe{static_cast<dev_t>(d), static_cast<ino_t>(n)};
          ASSERT_EQ(flat.contains(probe), plain.count({probe.dev, probe.ino}) != 0)
              << i << " " << d << ":" << n;
        }
      }
    }
  }
}

TEST(FileIdSetTest, AFileNumberedZeroIsHeldToo) {
  FileIdSet set;
  set.insert({5, 0});
  set.insert({5, 1});
  EXPECT_TRUE(set.contains({5, 0}));
  EXPECT_FALSE(set.contains({6, 0}));
  set.erase({5, 0});
  EXPECT_FALSE(set.contains({5, 0}));
  EXPECT_TRUE(set.contains({5, 1}));
}

}  // namespace
}  // namespace dos
