#include "Platform/Xpc/LibraryValidation.h"

#include "Platform/TemporaryFolder.h"

#include "Support/Eventually.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

namespace ostrel {
namespace {

// An ordinary user's process, set up by `prepare` in the child (after dropping root), that then
// runs `sleep` or, without exec, waits; killed at the end.
class Peer {
 public:
  Peer(std::function<void()> prepare, bool exec) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (!testing::dropRoot()) ::_exit(2);
      prepare();
      if (exec) {
        ::close(ready[1]);
        ::execlp("sleep", "sleep", "60", nullptr);
        ::_exit(3);
      }
      char ok = 1;
      [[maybe_unused]] auto written = ::write(ready[1], &ok, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    if (exec) {
      ::close(ready[0]);
      // Ready once it runs the program (and, when traced, has stopped at its start); its
      // environment is in place a moment after its program is.
      testing::eventually([this] {
        std::error_code error;
        std::ifstream environment("/proc/" + std::to_string(pid_) + "/environ");
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error).filename() ==
                   "sleep" &&
               environment.peek() != std::ifstream::traits_type::eof();
      });
    } else {
      char ok = 0;
      [[maybe_unused]] auto got = ::read(ready[0], &ok, 1);
      ::close(ready[0]);
    }
  }
  ~Peer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  pid_t pid() const { return pid_; }
  std::optional<std::string> refusal(
      LibraryValidation::Scope scope = LibraryValidation::Scope::everything) const {
    std::error_code error;
    return LibraryValidation::refusal(
        pid_, std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error), scope);
  }

 private:
  pid_t pid_ = -1;
};

class LibraryValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "looks into another user's process, as the root daemon does";
  }
};

// The peer runs `sleep`, which (like any program that does not make itself so) is dumpable: that
// refusal comes last, so it stands for "nothing else is wrong".
TEST_F(LibraryValidationTest, RefusesWhatTheLoaderWouldInject) {
  struct Case {
    const char* variable;
    const char* value;
    std::string refusal;
  };
  const std::string onlyDumpable = "dumpable: uid 65534 can rewrite its memory";
  for (const auto& [variable, value, refusal] : {
           Case{nullptr, nullptr, onlyDumpable},
           Case{"LD_PRELOAD", "libm.so.6", "runs with LD_PRELOAD set"},
           Case{"LD_LIBRARY_PATH", "/tmp", "runs with LD_LIBRARY_PATH set"},
           Case{"LD_AUDIT", "libm.so.6", "runs with LD_AUDIT set"},
           Case{"GCONV_PATH", "/tmp", "runs with GCONV_PATH set"},
           Case{"LD_PRELOAD", "", onlyDumpable},
           Case{"LD_BIND_NOW", "1", onlyDumpable},
       }) {
    SCOPED_TRACE(variable ? variable : "clean");
    Peer peer(
        [variable = variable, value = value] {
          if (variable) ::setenv(variable, value, 1);
        },
        true);
    EXPECT_EQ(peer.refusal(), refusal);
    // Checked again before a request, the environment (in the process's memory) is not read.
    EXPECT_EQ(peer.refusal(LibraryValidation::Scope::withoutMemory), onlyDumpable);
  }
}

// Code in memory of the process's own making is what the genuine program's own libraries make (a
// regular expression engine's JIT compiler, a graphics driver's), and nothing a check of another
// process could tell from code its account loaded: executable anonymous memory, named or not, a
// memfd and a shared anonymous mapping refuse nobody, before a request either.
TEST_F(LibraryValidationTest, CodeInMemoryOfItsOwnMakingRefusesNobody) {
  constexpr std::size_t page = 4096;
  struct Case {
    const char* name;
    std::function<void()> map;
  };
  const Case cases[] = {
      {"anonymous, written and made executable as a JIT does",
       [] {
         void* code = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         if (code == MAP_FAILED) ::_exit(4);
         static_cast<unsigned char*>(code)[0] = 0xc3;
         ::mprotect(code, page, PROT_READ | PROT_EXEC);
       }},
      {"anonymous, writable and executable",
       [] { ::mmap(nullptr, page, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }},
      {"anonymous, named",
       [] {
         void* code = ::mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         ::prctl(PR_SET_VMA, PR_SET_VMA_ANON_NAME, code, page, "a/b/libc.so.6");
       }},
      {"a memfd",
       [] {
         const int fd = ::memfd_create("sljit", MFD_CLOEXEC);
         if (fd < 0 || ::ftruncate(fd, page) != 0) ::_exit(4);
         ::mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
       }},
      {"shared anonymous memory",
       [] { ::mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_SHARED | MAP_ANONYMOUS, -1, 0); }},
  };
  for (const auto& [name, map] : cases) {
    SCOPED_TRACE(name);
    Peer peer(
        [&map = map] {
          ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
          map();
        },
        false);
    EXPECT_EQ(peer.refusal(), std::nullopt);
    EXPECT_EQ(peer.refusal(LibraryValidation::Scope::withoutMemory), std::nullopt);
  }
}

// Any process of a dumpable process's user may write into it (/proc/<pid>/mem) without being its
// tracer; once it is not dumpable, only a process with CAP_SYS_PTRACE may.
TEST_F(LibraryValidationTest, RefusesADumpablePeer) {
  Peer dumpable([] { ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0); }, false);
  EXPECT_EQ(dumpable.refusal(), "dumpable: uid 65534 can rewrite its memory");
  Peer sealed([] { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }, false);
  EXPECT_EQ(sealed.refusal(), std::nullopt);
}

TEST_F(LibraryValidationTest, RefusesATracedPeer) {
  Peer traced([] { ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }, true);
  EXPECT_EQ(traced.refusal(), "traced by pid " + std::to_string(::getpid()));
}

TEST_F(LibraryValidationTest, RefusesCodeMappedFromAFileItsUserCouldWrite) {
  TemporaryFolder folder("validation");
  ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
  auto library = folder / "library.so";
  bool mapped = false;
  Peer peer(
      [&] {
        int fd = ::open(library.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0 || ::ftruncate(fd, 4096) != 0) ::_exit(4);
        if (::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0) == MAP_FAILED) ::_exit(5);
      },
      false);
  {
    std::ifstream maps("/proc/" + std::to_string(peer.pid()) + "/maps");
    std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    mapped = text.find(library.string()) != std::string::npos;
  }
  if (!mapped) GTEST_SKIP() << "the temporary folder does not allow executable mappings";
  EXPECT_EQ(peer.refusal(), "maps code from " + library.string() + ", which uid 65534 can write");

  // Root's own files, mapped the same way, are fine; so is every root process.
  Peer clean([] {}, false);
  EXPECT_EQ(clean.refusal(), std::nullopt);
  std::error_code error;
  EXPECT_EQ(LibraryValidation::refusal(::getpid(), std::filesystem::read_symlink("/proc/self/exe", error)),
            std::nullopt);
  EXPECT_EQ(LibraryValidation::refusal(999999999, "/x"), "process is gone");
}

// The maps are read a piece at a time and judged line by line: code its user can write, mapped
// where it comes after megabytes of other mappings (a file mapped thousands of times under a long
// path), is still found; past the bound the process is refused for what it maps.
TEST_F(LibraryValidationTest, JudgesTheMapsWithinABound) {
  TemporaryFolder folder("validation");
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  std::filesystem::path deep = folder.path();
  for (char letter = 'a'; letter < 'i'; ++letter) deep /= std::string(200, letter);
  std::filesystem::create_directories(deep);
  for (auto up = deep; up != folder.path(); up = up.parent_path())
    std::filesystem::permissions(up, std::filesystem::perms(0755));
  const auto mapped = deep / "mapped";
  std::ofstream(mapped) << std::string(4096, 'x');
  const auto writable = folder / "writable";
  std::ofstream(writable) << std::string(4096, 'x');
  ASSERT_EQ(::chown(writable.c_str(), 65534, 65534), 0);
  struct Case {
    const char* name;
    int mappings;
    std::string refusal;
  };
  for (const auto& [name, mappings, refusal] : {
           Case{"below the bound", 1500, "maps code from " + writable.string() + ", which uid 65534 can write"},
           Case{"past the bound", 3000, "has more memory mappings than a caller may have (over 4 MiB of maps)"},
       }) {
    SCOPED_TRACE(name);
    Peer peer(
        [&, count = mappings] {
          ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
          // Mapped first, so at the highest address: the last of the maps' lines.
          const int code = ::open(writable.c_str(), O_RDONLY);
          if (code < 0 || ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, code, 0) == MAP_FAILED)
            ::_exit(4);
          const int fd = ::open(mapped.c_str(), O_RDONLY);
          for (int i = 0; i < count; ++i) {
            if (fd < 0 || ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) ::_exit(5);
          }
        },
        false);
    EXPECT_EQ(peer.refusal(), refusal);
  }
}

}  // namespace
}  // namespace ostrel
