#include "Platform/Files/SmallFile.h"

#include "Support/ChildText.h"
#include "Support/FifoInPlace.h"
#include "Support/TemporaryFolder.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using SmallFile::Problem;

// What lies at a path decides what a read gives, without ever waiting on it or reading past the
// bound: a regular file of at most the bound is read whole; anything else says why not.
TEST(SmallFile, ReadsARegularFileWithinItsBoundAndSaysWhyNotOtherwise) {
  testing::TemporaryFolder folder;
  constexpr std::size_t limit = 1000;
  const std::string exact = folder.write("exact", std::string(limit, 'a'));
  const std::string over = folder.write("over", std::string(limit + 1, 'a'));
  const std::string sparse = folder.write("sparse", "");
  fs::resize_file(sparse, 10'000'000'000);  // a hole: no room taken on disk
  fs::create_symlink("/dev/zero", folder.path() / "zero");
  fs::create_symlink(exact, folder.path() / "link");
  fs::create_symlink(folder.path() / "nothing", folder.path() / "dangling");
  folder.mkdir("folder");
  struct Row {
    const char* name;
    std::string path;
    Problem problem;
    mode_t type = 0;
  };
  const std::vector<Row> rows = {
      {"exactly the bound", exact, Problem::none},
      {"a link to a regular file", (folder.path() / "link").string(), Problem::none},
      {"one byte over", over, Problem::tooLarge},
      {"10 GB of hole", sparse, Problem::tooLarge},
      {"a link to the zero device", (folder.path() / "zero").string(), Problem::notRegular, S_IFCHR},
      {"a folder", (folder.path() / "folder").string(), Problem::notRegular, S_IFDIR},
      {"nothing", (folder.path() / "gone").string(), Problem::missing},
      {"a link to nothing", (folder.path() / "dangling").string(), Problem::missing},
      {"below a file", exact + "/x", Problem::missing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string contents = "left over";
    const SmallFile::Outcome outcome = SmallFile::read(row.path, limit, contents);
    EXPECT_EQ(outcome.problem, row.problem);
    EXPECT_EQ(outcome.type, row.type);
    EXPECT_EQ(contents, row.problem == Problem::none ? std::string(limit, 'a') : "");
    EXPECT_EQ(outcome.limit, row.problem == Problem::tooLarge ? limit : 0);
    EXPECT_EQ(outcome.error != 0, row.problem == Problem::missing);
  }

  // A FIFO no program writes to is not waited on.
  SmallFile::Outcome fifo;
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(folder.path() / "fifo", [&] {
    std::string contents;
    fifo = SmallFile::read(folder.path() / "fifo", limit, contents);
  }));
  EXPECT_EQ(fifo.problem, Problem::notRegular);
  EXPECT_EQ(fifo.type, S_IFIFO);

  // A file the reader may not open: the system's reason.
  const std::string secret = folder.write("secret", "x");
  ::chmod(secret.c_str(), 0);
  ::chmod(folder.path().c_str(), 0755);
  const std::string refused = testing::unprivileged([&] {
    std::string contents;
    const SmallFile::Outcome outcome = SmallFile::read(secret, limit, contents);
    return std::to_string(static_cast<int>(outcome.problem)) + " " + std::to_string(outcome.error);
  });
  EXPECT_EQ(refused, std::to_string(static_cast<int>(Problem::unreadable)) + " " + std::to_string(EACCES));
}

// Runs `work` in a child whose every read(2) fails with EIO (everything else works), so that a
// read of a huge file ends at once after whatever was done before it; its text, or "child failed".
std::string withReadsFailing(const std::function<std::string()>& work) {
  const testing::ChildText report = testing::inChild([&]() -> testing::ChildOutcome {
    struct sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_read, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0)
      return {2, ""};
    return {0, work()};
  });
  return report.exited && report.status == 0 ? report.text : "child failed";
}

// Any bound is a bound: the largest reads the whole file, and what a file's status promises is not
// made room for before it is read. What cannot even be opened is told apart by its kind.
TEST(SmallFile, AnyBoundReadsWithoutWrappingOrReservingWhatTheStatusPromises) {
  testing::TemporaryFolder folder;
  const std::string small = folder.write("small", "abc");
  std::string contents;
  const SmallFile::Outcome whole = SmallFile::read(small, SIZE_MAX, contents);
  EXPECT_EQ(whole.problem, Problem::none);
  EXPECT_EQ(contents, "abc") << "the bound plus one byte wraps to nothing";
  EXPECT_EQ(SmallFile::read(small, SIZE_MAX - 1), "abc");

  // A terabyte of hole, read with a bound just below the largest, in a child whose reads fail: the
  // read goes as far as its first read(2), with no terabyte reserved before it.
  const std::string hole = folder.write("hole", "");
  fs::resize_file(hole, std::uintmax_t{1} << 40);
  const std::string failed = withReadsFailing([&] {
    std::string read;
    const SmallFile::Outcome outcome = SmallFile::read(hole, SIZE_MAX - 1, read);
    return std::to_string(static_cast<int>(outcome.problem)) + " " + std::to_string(outcome.error) + " " +
           std::to_string(read.capacity() < (std::size_t{64} << 20));
  });
  EXPECT_EQ(failed, std::to_string(static_cast<int>(Problem::unreadable)) + " " + std::to_string(EIO) + " 1");

  // A socket refuses to be opened (ENXIO): it is no regular file, as a FIFO or a device is.
  const std::string socketPath = (folder.path() / "socket").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const SmallFile::Outcome socket = SmallFile::read(socketPath, 100, contents);
  ::close(listener);
  EXPECT_EQ(socket.problem, Problem::notRegular);
  EXPECT_EQ(socket.type, S_IFSOCK);
}

// A file's lines within the bound are given one by one; the last line counts without its "\n"
// when the file ends there, even exactly at the bound, and a file that goes on past the bound
// has its cut line left out and says it was larger. Lines longer than the longest are passed over
// and counted, a line the bound cuts too.
TEST(SmallFile, LinesEndingWithinTheBoundAreGivenAndTheLastOneCountsWithoutItsNewline) {
  testing::TemporaryFolder folder;
  const std::string longLine(20, 'x');
  struct Row {
    const char* name;
    std::string contents;
    std::size_t limit;
    std::vector<std::string> lines;
    Problem problem;
    std::size_t longLines = 0;
  };
  const std::vector<Row> rows = {
      {"ending exactly at the bound without a newline", "one\ntwo", 7, {"one", "two"}, Problem::none},
      {"ending exactly at the bound with a newline", "one\ntwo\n", 8, {"one", "two"}, Problem::none},
      {"shorter than the bound", "one\ntwo", 100, {"one", "two"}, Problem::none},
      {"a line cut by the bound", "one\ntwo", 6, {"one"}, Problem::tooLarge},
      {"a newline just past the bound", "one\ntwo\n", 7, {"one"}, Problem::tooLarge},
      {"a line longer than the longest",
       "one\n" + longLine + "\nthree",
       100,
       {"one", "three"},
       Problem::none,
       1},
      {"two of them, the last without its newline",
       longLine + "\ntwo\n" + longLine,
       100,
       {"two"},
       Problem::none,
       2},
      {"one the bound cuts", "one\n" + longLine, 15, {"one"}, Problem::tooLarge, 1},
      {"exactly the longest",
       "one\n" + std::string(10, 'x'),
       100,
       {"one", std::string(10, 'x')},
       Problem::none},
      {"an empty file", "", 0, {}, Problem::none},
      {"anything at a bound of nothing", "a", 0, {}, Problem::tooLarge},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = folder.write("lines", row.contents);
    std::vector<std::string> lines;
    const SmallFile::Outcome outcome = SmallFile::lines(file, row.limit, 10, [&](std::string_view line) {
      lines.emplace_back(line);
      return true;
    });
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(outcome.problem, row.problem);
    EXPECT_EQ(outcome.longLines, row.longLines);
  }
  std::vector<std::string> lines;
  const auto stopped =
      SmallFile::lines(folder.write("lines", "a\nb\nc\n"), 100, 10, [&](std::string_view line) {
        lines.emplace_back(line);
        return lines.size() < 2;
      });
  EXPECT_TRUE(stopped) << "stopped by its reader";
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SmallFile::lines(folder.path(), 100, 10, [](std::string_view) { return true; }).problem,
            Problem::notRegular);
}

// The caller's `stop` is asked after each piece read, once that piece's lines were given: a bound
// on time ends a long file there, whatever its lines hold (a run of overlong lines included).
TEST(SmallFile, LinesEndWhereTheCallersStopSaysAfterThePieceItWasAskedAbout) {
  testing::TemporaryFolder folder;
  constexpr std::size_t piece = 65536;
  // The first piece holds whole lines only; "last" lies three pieces further, past a line
  // longer than a piece.
  std::string contents = std::string(piece - 6, 'a') + "\nfirst";
  contents += std::string(2 * piece, 'b') + "\n" + std::string(100, 'c') + "\nlast\n";
  const std::string file = folder.write("lines", contents);
  for (const std::size_t askedBeforeStopping : {0, 1, 100}) {
    SCOPED_TRACE(askedBeforeStopping);
    std::vector<std::string> lines;
    std::size_t asked = 0;
    const SmallFile::Outcome outcome = SmallFile::lines(
        file, 1 << 20, piece,
        [&](std::string_view line) {
          lines.emplace_back(line.substr(0, 5));
          return true;
        },
        [&] { return asked++ == askedBeforeStopping; });
    EXPECT_EQ(outcome.problem, Problem::none);
    if (askedBeforeStopping == 0) {
      EXPECT_EQ(lines, std::vector<std::string>{"aaaaa"}) << "the first piece's lines only";
      EXPECT_EQ(outcome.longLines, 0u);
    } else if (askedBeforeStopping == 1) {
      EXPECT_EQ(lines, std::vector<std::string>{"aaaaa"}) << "within the overlong line";
      EXPECT_EQ(outcome.longLines, 1u);
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{"aaaaa", "ccccc", "last"})) << "never stopped";
      EXPECT_EQ(outcome.longLines, 1u);
    }
  }
}

}  // namespace
}  // namespace ostrel
