#include "Platform/Net/Url.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Url, ReadsAbsoluteAddressesAsWritten) {
  const auto devtools = Url::parse("ws://127.0.0.1:9222/devtools/browser/ab12");
  ASSERT_TRUE(devtools);
  EXPECT_EQ(devtools->scheme, "ws");
  EXPECT_EQ(devtools->host, "127.0.0.1");
  EXPECT_EQ(devtools->port, 9222);
  EXPECT_EQ(devtools->target, "/devtools/browser/ab12");
  EXPECT_EQ(devtools->text, "ws://127.0.0.1:9222/devtools/browser/ab12");

  const auto web = Url::parse("https://www.Example.com/feed%20x?page=2#top");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->host, "www.Example.com");
  // A port the text leaves out stays empty; no default for the scheme is filled in.
  EXPECT_FALSE(web->port);
  // The query stays in the target and "%20" stays undecoded, but the fragment "#top" is dropped.
  EXPECT_EQ(web->target, "/feed%20x?page=2");

  EXPECT_EQ(Url::parse("ws://[::1]:9/x")->host, "::1");
  EXPECT_EQ(Url::parse("http://h")->target, "/");
  EXPECT_FALSE(Url::parse("file:///tmp/x")->host);
  EXPECT_FALSE(Url::parse("about:blank")->host);
}

TEST(Url, RefusesWhatIsNoAbsoluteAddress) {
  for (const char* text :
       {"", "not an address", "feed.html", "ws://127.0.0.1:99999/x", "ws://127.0.0.1:port/x", "ws://a b/x",
        "http://[::1/x", "https://a.test/\"x\"", "https://a.test/<b>"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
  EXPECT_FALSE(Url::parse(std::string("ws://a\0b/", 9)));
}

TEST(Url, BuildsALoopbackAddressWhosePathCannotNameTheHost) {
  EXPECT_EQ(Url::loopback("ws", 9222, "/devtools/browser/ab")->text, "ws://127.0.0.1:9222/devtools/browser/ab");
  const auto at = Url::loopback("ws", 9222, "/x@evil.example/y");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->host, "127.0.0.1");
  EXPECT_EQ(at->target, "/x@evil.example/y");
  struct Case {
    std::int64_t port;
    const char* target;
  };
  for (const auto& c : {Case{9222, "@evil.example/x"}, Case{9222, ".evil.example/x"}, Case{9222, ":80@[::1]/x"},
                        Case{9222, ""}, Case{9222, "/a b"}, Case{0, "/x"}, Case{65536, "/x"}, Case{-1, "/x"}}) {
    EXPECT_FALSE(Url::loopback("ws", c.port, c.target)) << c.port << " " << c.target;
  }
}

}  // namespace
}  // namespace ostrel
