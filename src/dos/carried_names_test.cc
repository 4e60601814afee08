#include "dos/carried_names.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

TEST(CarriedNamesTest, APairingAppliesToThePathsThatAgreeWithIt) {
  CarriedNames carried;
  EXPECT_EQ(carried.agreeing('D', {"OUT"}), 0u);
  carried.carry('D', {"OUT", "SRC", "SUB"}, {"Source Files", "sub dir"});
  struct Case {
    char drive;
    DrivePath path;
    std::size_t agreeing;
  };
  const Case cases[] = {
      {'D', {"OUT", "SRC", "SUB", "A.TXT"}, 3}, {'D', {"OUT", "SRC"}, 2},
      {'D', {"OUT", "OTHER", "SUB"}, 1},        {'D', {"SRC", "SUB"}, 0},
      {'E', {"OUT", "SRC", "SUB"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(carried.agreeing(c.drive, c.path), c.agreeing) << c.path.size();
  }
  EXPECT_EQ(carried.long_name(0), "");  // typed: no long name
  EXPECT_EQ(carried.long_name(1), "Source Files");
  EXPECT_EQ(carried.long_name(2), "sub dir");
  carried.clear();
  EXPECT_EQ(carried.agreeing('D', {"OUT"}), 0u);
}

TEST(CarriedNamesTest, AFilesPairingKeepsItsDirectoriesAndWhatWasFoundForThem) {
  CarriedNames carried;
  carried.carry('D', {"OUT", "SRC"}, {"Source Files"});
  carried.set_found(1, "SRC~1");
  carried.carry('D', {"OUT", "SRC", "A.TXT"}, {"a.txt"});
  EXPECT_EQ(carried.long_name(1), "Source Files");
  EXPECT_EQ(carried.found(1), "SRC~1");
  EXPECT_EQ(carried.long_name(2), "a.txt");
  // The next file in the same directory keeps them too; a typed name pairs nothing of its own.
  carried.carry('D', {"OUT", "SRC", "B.TXT"}, {});
  EXPECT_EQ(carried.long_name(1), "Source Files");
  EXPECT_EQ(carried.long_name(2), "");
  carried.carry('D', {"OUT", "SRC", "B.TXT"}, {"b.txt"});
  carried.carry('D', {"OUT", "SRC", "B.TXT"}, {});
  EXPECT_EQ(carried.long_name(2), "");
  // A disk change forgets what was found, not what is carried.
  carried.forget_found('D');
  EXPECT_EQ(carried.found(1), "");
  EXPECT_EQ(carried.long_name(1), "Source Files");
  // Another directory of another source replaces both.
  carried.set_found(1, "SRC~1");
  carried.carry('D', {"OUT", "SRC"}, {"Other Source"});
  EXPECT_EQ(carried.long_name(1), "Other Source");
  EXPECT_EQ(carried.found(1), "");
}

}  // namespace
}  // namespace dos
