// The media copy's ways (clone, kernel copy, read and write) and its fallbacks from one to the
// next, and a save that copies only what Resource does not hold with the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "StoreTestSupport.h"
#include "store/MediaCopy.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using testing::StoreFixture;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes enough for several kernel copy calls and buffer rounds, not all alike.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

int CloneFails(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}
int CloneAcrossDevices(int, int) {
  errno = EXDEV;
  return -1;
}
int CloneIoError(int, int) {
  errno = EIO;
  return -1;
}
long RangeMissing(int, int64_t*, int, int64_t*, uint64_t) {
  errno = ENOSYS;
  return -1;
}
long RangeAcrossDevices(int, int64_t*, int, int64_t*, uint64_t) {
  errno = EXDEV;
  return -1;
}
// Copies a little in the kernel's place, then gives up halfway: the rest must come by buffer.
int g_rangeCalls = 0;
long RangeGivesUpLater(int in, int64_t* inOffset, int out, int64_t* outOffset, uint64_t length) {
  if (++g_rangeCalls > 2) {
    errno = EINVAL;
    return -1;
  }
  char chunk[1000];
  const size_t want = length < sizeof chunk ? static_cast<size_t>(length) : sizeof chunk;
  const ssize_t n = ::pread(in, chunk, want, *inOffset);
  if (n <= 0) return n;
  if (::pwrite(out, chunk, static_cast<size_t>(n), *outOffset) != n) return -1;
  *inOffset += n;
  *outOffset += n;
  return n;
}
long RangeIoError(int, int64_t*, int, int64_t*, uint64_t) {
  errno = EIO;
  return -1;
}

TEST(MediaCopy, EveryWayGivesTheSameBytesAndFallsBackWhenTheSystemCannot) {
  testing::TempProgramFolder folder;
  const std::string bytes = Pattern(3 << 20 | 12345);
  const fs::path from = folder.Write("from.jpg", bytes);
  struct Case {
    const char* name;
    CopyCalls calls;
    bool ok;
    CopyMethod method;
  };
  const Case cases[] = {
      {"no clone: the kernel copies", {CloneFails, nullptr}, true, CopyMethod::KernelCopy},
      {"clone across devices", {CloneAcrossDevices, nullptr}, true, CopyMethod::KernelCopy},
      {"no kernel copy", {CloneFails, RangeMissing}, true, CopyMethod::ReadWrite},
      {"kernel copy across devices", {CloneFails, RangeAcrossDevices}, true, CopyMethod::ReadWrite},
      {"kernel copy gives up halfway",
       {CloneFails, RangeGivesUpLater},
       true,
       CopyMethod::ReadWrite},
      {"clone fails for real", {CloneIoError, nullptr}, false, CopyMethod::Clone},
      {"kernel copy fails for real", {CloneFails, RangeIoError}, false, CopyMethod::Clone},
  };
  for (const Case& c : cases) {
    g_rangeCalls = 0;
    const fs::path to = folder / "to.jpg";
    folder.Write("to.jpg", "an older, longer file that the copy replaces entirely .....");
    CopyMethod used = CopyMethod::Clone;
    errno = 0;
    EXPECT_EQ(CopyMediaFile(from.string(), to.string(), &used, c.calls), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(used, c.method) << c.name;
      EXPECT_TRUE(Read(to) == bytes) << c.name;
    } else {
      EXPECT_EQ(errno, EIO) << c.name;
      EXPECT_FALSE(fs::exists(to)) << c.name << ": a failed copy leaves nothing behind";
    }
  }
  // The real calls, whichever the file system has.
  const fs::path to = folder / "real.jpg";
  ASSERT_TRUE(CopyMediaFile(from.string(), to.string()));
  EXPECT_TRUE(Read(to) == bytes);
  EXPECT_TRUE(SameBytes(from.string(), to.string()));
  EXPECT_TRUE(FlushFiles({to.string()}, folder.Str()));
}

TEST(MediaCopy, RefusesWhatIsNoRegularFileAndNeverWritesThroughALink) {
  testing::TempProgramFolder folder;
  const fs::path from = folder.Write("from.bmp", "BM picture");
  const fs::path victim = folder.Write("victim", "keep me");
  fs::create_symlink(victim, folder / "link.bmp");
  EXPECT_FALSE(CopyMediaFile(from.string(), (folder / "link.bmp").string()));
  EXPECT_EQ(Read(victim), "keep me");
  EXPECT_FALSE(CopyMediaFile((folder / "Resource").string(), (folder / "x.bmp").string()));
  EXPECT_FALSE(CopyMediaFile((folder / "missing.bmp").string(), (folder / "y.bmp").string()));
}

TEST(MediaCopy, SameBytesOnlyForEqualRegularFiles) {
  testing::TempProgramFolder folder;
  const std::string big = Pattern((1 << 20) * 2 + 7);
  std::string changed = big;
  changed[changed.size() - 1] ^= 1;
  const fs::path a = folder.Write("a", big);
  struct Case {
    std::string other;
    bool same;
  } cases[] = {
      {big, true}, {changed, false}, {big.substr(1), false}, {big + "x", false}, {"", false}};
  for (const Case& c : cases) {
    const fs::path b = folder.Write("b", c.other);
    EXPECT_EQ(SameBytes(a.string(), b.string()), c.same) << c.other.size();
  }
  fs::remove(folder / "b");
  fs::create_symlink(a, folder / "b");
  EXPECT_FALSE(SameBytes(a.string(), (folder / "b").string())) << "a link in Resource is replaced";
}

struct Saved {
  int copied;
  int unchanged;
};

Saved SaveOf(StoreFixture& f) {
  SaveOutcome outcome;
  EXPECT_TRUE(f.store->Save(&outcome));
  return {outcome.copied, outcome.unchanged};
}

// A Send of the same files again, as a way in that names the original files each time does:
// what Resource already holds is neither copied nor touched, a changed file is copied, whether
// the store remembers the copy (the same run) or compares the bytes (after a restart).
TEST(SaveMedia, CopiesOnlyWhatResourceDoesNotHoldWithTheSameBytes) {
  StoreFixture f;
  const std::string first = Pattern(200000);
  const fs::path a = f.folder.Write("outside/a.jpg", first);
  const fs::path b = f.folder.Write("outside/b.jpg", Pattern(300000));
  f.store->AddMessage(MessageType::BITMAP);
  auto name = [&] {
    f.store->WriteText(1, RecordText::PictureFile, 1, a.string());
    f.store->WriteText(1, RecordText::PictureFile, 2, b.string());
  };
  name();
  const Saved initial = SaveOf(f);
  EXPECT_EQ(initial.copied, 2);
  EXPECT_EQ(initial.unchanged, 0);
  const fs::path copyA = f.folder / "Resource/BitmapMessage1_PictureFile1.jpg";
  const fs::path copyB = f.folder / "Resource/BitmapMessage1_PictureFile2.jpg";
  const std::string settings = Read(f.folder / "LED.ini");
  struct stat before {};
  ASSERT_EQ(::stat(copyA.c_str(), &before), 0);

  // The same files again: nothing is copied, Resource and LED.ini stay as they are.
  name();
  Saved again = SaveOf(f);
  EXPECT_EQ(again.copied, 0);
  EXPECT_EQ(again.unchanged, 2);
  struct stat after {};
  ASSERT_EQ(::stat(copyA.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Read(f.folder / "LED.ini"), settings);
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));

  // One file rewritten in place with bytes of the same size: copied again; so is a copy in
  // Resource that someone changed behind the store's back.
  std::string second = first;
  second[100] ^= 0x55;
  f.folder.Write("outside/a.jpg", second);
  std::string damaged = Read(copyB);
  damaged[0] ^= 1;
  f.folder.Write("Resource/BitmapMessage1_PictureFile2.jpg", damaged);
  name();
  again = SaveOf(f);
  EXPECT_EQ(again.copied, 2);
  EXPECT_EQ(again.unchanged, 0);
  EXPECT_TRUE(Read(copyA) == second);
  EXPECT_TRUE(Read(copyB) == Read(b));

  // After a restart the store knows nothing: the bytes are compared, and equal ones stay.
  f.Reload();
  name();
  ASSERT_EQ(::stat(copyA.c_str(), &before), 0);
  again = SaveOf(f);
  EXPECT_EQ(again.copied, 0);
  EXPECT_EQ(again.unchanged, 2);
  ASSERT_EQ(::stat(copyA.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace vellumor
