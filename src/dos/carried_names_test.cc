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

// A carry over another one of other directories keeps nothing of it: no long name, no found DOS
// name and no source where the new carry gives none, whatever lengths the two paths have.
TEST(CarriedNamesTest, ANewCarryKeepsNothingOfAnotherPath) {
  CarriedNames carried;
  carried.carry('D', {"OUT", "SRC", "SUB", "A.TXT"}, {"Source Files", "sub dir", "a.txt"}, 'C',
                {"Source Files", "sub dir", "a.txt"});
  carried.set_found(1, "SRC~1");
  carried.set_found(2, "SUB~1");
  EXPECT_EQ(carried.source_drive(3), 'C');
  EXPECT_EQ(carried.source_directory(3), (DrivePath{"Source Files", "sub dir"}));
  EXPECT_EQ(carried.source_directory(1), DrivePath{});

  carried.carry('D', {"ELSE", "X.TXT"}, {"x.txt"}, 'C', {"DATA", "X.TXT"});
  EXPECT_EQ(carried.agreeing('D', {"ELSE", "X.TXT"}), 2u);
  EXPECT_EQ(carried.long_name(0), "");
  EXPECT_EQ(carried.found(0), "");
  EXPECT_EQ(carried.source_drive(0), 0);
  EXPECT_EQ(carried.long_name(1), "x.txt");
  EXPECT_EQ(carried.found(1), "");
  EXPECT_EQ(carried.source_drive(1), 'C');
  EXPECT_EQ(carried.source_directory(1), DrivePath{"DATA"});

  // Longer again, below the same first directory, which keeps what was found for it: the
  // directories the first carry had below it are not back.
  carried.set_found(0, "ELSE");
  carried.set_found(1, "X~1");
  carried.carry('D', {"ELSE", "SRC", "SUB", "B.TXT"}, {"b.txt"});
  EXPECT_EQ(carried.found(0), "ELSE");
  EXPECT_EQ(carried.long_name(1), "");
  EXPECT_EQ(carried.found(1), "");
  EXPECT_EQ(carried.source_drive(1), 0);
  EXPECT_EQ(carried.long_name(2), "");
  EXPECT_EQ(carried.found(2), "");
  EXPECT_EQ(carried.long_name(3), "b.txt");
  EXPECT_EQ(carried.source_drive(3), 0);
}

}  // namespace
}  // namespace dos
