#include "dos/host/listing_reader.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dos {
namespace {

// A reading that records what it was asked for, and holds one directory back until let go.
class Readings {
 public:
  explicit Readings(std::string held = {}) : held_(std::move(held)) {}

  ListingReader::Read reader() {
    return [this](const std::string& rel) -> std::optional<HostListing> {
      std::unique_lock<std::mutex> lock(mutex_);
      order_.push_back(rel);
      sigset_t mask;
      pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      if (sigismember(&mask, SIGINT) != 1 || sigismember(&mask, SIGTERM) != 1 ||
          sigismember(&mask, SIGPIPE) != 1) {
        signals_open_ = true;
      }
      changed_.notify_all();
      if (rel == held_) changed_.wait(lock, [&] { return let_go_; });
      if (rel.starts_with("gone")) return std::nullopt;
      return HostListing();
    };
  }
  // Waits until the held directory is being read.
  void wait_until_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [&] { return std::find(order_.begin(), order_.end(), held_) != order_.end(); });
  }
  void let_go() {
    const std::lock_guard<std::mutex> lock(mutex_);
    let_go_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> order() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }
  bool signals_open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return signals_open_;
  }

 private:
  const std::string held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool let_go_ = false;
  bool signals_open_ = false;
  std::vector<std::string> order_;
};

std::vector<std::string> numbered(const std::string& stem, size_t count) {
  std::vector<std::string> rels;
  for (size_t i = 0; i < count; ++i) rels.push_back(stem + std::to_string(i));
  return rels;
}

TEST(ListingReaderTest, ReadsTheDirectoriesWantedLastFirstEachBatchInItsOrder) {
  Readings readings("X");
  ListingReader reader(readings.reader(), 1);
  reader.want({"X"});
  readings.wait_until_held();
  reader.want({"A", "B"});
  reader.want({"C", "D", "A"});  // A is wanted already: it keeps its place
  readings.let_go();
  for (const char* rel : {"X", "A", "B", "C", "D"}) EXPECT_TRUE(reader.wait_for(rel)) << rel;
  EXPECT_EQ(readings.order(), (std::vector<std::string>{"X", "C", "D", "A", "B"}));
  EXPECT_FALSE(readings.signals_open()) << "a worker takes signals meant for the program";
  // A listing is handed over once.
  EXPECT_TRUE(reader.take("C").has_value());
  EXPECT_FALSE(reader.take("C").has_value());
}

TEST(ListingReaderTest, ATakeWaitsForTheReadingUnderWayAndCallsOffOneNotStarted) {
  Readings readings("X");
  ListingReader reader(readings.reader(), 1);
  reader.want({"X", "A", "gone"});
  readings.wait_until_held();
  // A is not started: the owner reads it itself, and no worker does it again.
  EXPECT_FALSE(reader.take("A").has_value());
  readings.let_go();
  EXPECT_TRUE(reader.take("X").has_value());
  EXPECT_FALSE(reader.wait_for("gone"));  // could not be read: nothing to take
  EXPECT_FALSE(reader.take("gone").has_value());
  EXPECT_EQ(readings.order(), (std::vector<std::string>{"X", "gone"}));
}

TEST(ListingReaderTest, HoldsNoMoreListingsThanItsCapAndDropsOnlyThoseTheWalkPassedOver) {
  Readings readings;
  ListingReader reader(readings.reader(), 2);
  const std::vector<std::string> rels = numbered("D", ListingReader::kMaxReady + 2);
  reader.want(rels);
  for (size_t i = 0; i < ListingReader::kMaxReady; ++i) EXPECT_TRUE(reader.wait_for(rels[i]));
  // Full: nothing more is read until a listing is taken.
  EXPECT_FALSE(reader.wait_for(rels[ListingReader::kMaxReady]));
  EXPECT_EQ(readings.order().size(), ListingReader::kMaxReady);
  EXPECT_TRUE(reader.take(rels[0]).has_value());
  EXPECT_TRUE(reader.wait_for(rels[ListingReader::kMaxReady]));
  EXPECT_FALSE(reader.wait_for(rels[ListingReader::kMaxReady + 1]));
  // A walk that went elsewhere for longer than the cap holds frees the room they take.
  for (size_t i = 0; i <= ListingReader::kMaxReady; ++i) EXPECT_FALSE(reader.take("elsewhere"));
  EXPECT_TRUE(reader.wait_for(rels[ListingReader::kMaxReady + 1]));
  size_t held = 0;
  for (const std::string& rel : rels) held += reader.take(rel).has_value() ? 1 : 0;
  EXPECT_EQ(held, ListingReader::kMaxReady);
}

TEST(ListingReaderTest, AReaderWithoutWorkersReadsNothing) {
  Readings readings;
  ListingReader reader(readings.reader(), 0);
  reader.want({"A"});
  EXPECT_FALSE(reader.wait_for("A"));
  EXPECT_FALSE(reader.take("A").has_value());
  EXPECT_TRUE(readings.order().empty());
}

TEST(ListingReaderTest, IsJoinedWithReadingsWantedAndReadyLeft) {
  Readings readings;
  {
    ListingReader reader(readings.reader(), 3);
    reader.want(numbered("D", 100));
    EXPECT_TRUE(reader.wait_for("D0"));
  }
  // Every reading started had ended by the time the reader was gone.
  const size_t read = readings.order().size();
  EXPECT_GE(read, 1u);
  EXPECT_LE(read, ListingReader::kMaxReady);
}

// A child forked while a worker reads has none of the workers: it reads for itself, and lets
// go of the reader without waiting for threads that are not its own.
TEST(ListingReaderTest, AForkedChildReadsNothingAheadAndLeavesTheParentsWorkersAlone) {
  Readings readings("X");
  auto reader = std::make_unique<ListingReader>(readings.reader(), 1);
  reader->want({"X"});
  readings.wait_until_held();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (reader->take("X").has_value()) _exit(2);
    reader->want({"Y"});
    if (reader->wait_for("Y")) _exit(3);
    reader.reset();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  readings.let_go();
  EXPECT_TRUE(reader->take("X").has_value());
}

}  // namespace
}  // namespace dos
