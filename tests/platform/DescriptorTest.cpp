#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

bool IsOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0; }

// Every way a descriptor leaves a UniqueFd closes it exactly once: never twice (the number may
// belong to another file by then), never not at all.
TEST(UniqueFd, ClosesOnceWhateverWayTheDescriptorLeaves) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(IsOpen(raw));
  {
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.Valid());  // the moved-from object holds nothing
    EXPECT_EQ(b.Get(), raw);
    UniqueFd c;
    c = std::move(b);
    EXPECT_EQ(c.Get(), raw);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  // Assigning over a held descriptor closes the old one; Release hands it on unclosed.
  int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  UniqueFd holder(first);
  holder = UniqueFd(second);
  EXPECT_FALSE(IsOpen(first));
  const int released = holder.Release();
  EXPECT_EQ(released, second);
  EXPECT_FALSE(holder.Valid());
  EXPECT_TRUE(IsOpen(second));
  holder.Reset(released);
  EXPECT_TRUE(holder.Close());
  EXPECT_FALSE(IsOpen(second));
  EXPECT_TRUE(holder.Close());  // nothing held: nothing to fail
}

TEST(RegularFile, OnlyRegularFilesOpenAndNoneWaits) {
  testing::TempProgramFolder folder;
  folder.Write("plain.txt", "text");
  const std::string fifo = folder.Str() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  UniqueFd plain = OpenRegularFileForReading(folder.Str() + "/plain.txt");
  ASSERT_TRUE(plain.Valid());
  EXPECT_EQ(::fcntl(plain.Get(), F_GETFL) & O_NONBLOCK, 0);  // reads of the file may block again
  char buffer[8] = {};
  EXPECT_EQ(::read(plain.Get(), buffer, sizeof buffer), 4);

  // A pipe without a writer would hold a plain open forever.
  EXPECT_FALSE(OpenRegularFileForReading(fifo).Valid());
  EXPECT_FALSE(OpenRegularFileForReading(folder.Str()).Valid());
  EXPECT_FALSE(OpenRegularFileForReading("/dev/zero").Valid());
  EXPECT_FALSE(OpenRegularFileForReading(folder.Str() + "/missing").Valid());
}

}  // namespace
}  // namespace vellumor
