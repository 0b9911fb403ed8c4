/*
 * Checks the text helpers of AISessions: turning a path into a slug, pulling one string member out
 * of raw JSON text, and reading the id and folder of a Codex session. Inputs for the two readers
 * are written to a temporary tree first, since both take a file path. Anything unreadable must
 * come back empty.
 */
#include "CleanKit/Scanners/AISessions.h"

#include "../TempTree.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::TempTree;

TEST(AISessionsText, SlugKeepsLettersDigitsDotsAndUnderscoresPerCharacter) {
  // One dash replaces one whole character, not one byte or code point: the joined emoji gives a
  // single "-". Dashes are not merged, so "a--b" keeps both.
  const std::pair<std::string, std::string> cases[] = {
      {"work/my app", "work-my-app"},
      {"/Users/me", "-Users-me"},
      {"Café_2.0", "Café_2.0"},
      {"e\u0301t\u00e9", "e\u0301t\u00e9"},  // a letter with a combining accent stays one character
      {"日本語/プロジェクト", "日本語-プロジェクト"},
      {"a--b", "a--b"},
      {"🙂x", "-x"},
      {"👩‍💻", "-"},
      {"", ""},
  };
  for (const auto& [text, slug] : cases) EXPECT_EQ(AISessions::slug(text), slug) << text;
}

TEST(AISessionsText, JsonStringFindsTheFirstMemberWrittenWithoutSpacesAndDecodesEscapes) {
  TempTree tree;
  const auto find = [&](const std::string& contents, const std::string& key) {
    return AISessions::jsonString(tree.file("f.jsonl", contents), key);
  };
  EXPECT_EQ(find(R"({"cwd": "/spaced"}{"cwd":"/tight"})", "cwd"), "/tight");
  EXPECT_EQ(find(R"({"a":{"cwd":"/x\"y\\z\n\t"}})", "cwd"), "/x\"y\\z\n\t");
  EXPECT_EQ(find(R"({"cwd":"/h\u00e9\/b\ud83d\ude42\r"})", "cwd"), "/h\u00e9/b\U0001F642\r");
  EXPECT_EQ(find(R"({"cwd":"lone \udc00 and bad \uZZ"})", "cwd"), "lone \uFFFD and bad \uFFFDZZ");
  EXPECT_EQ(find(R"({"CWD":"/x"})", "cwd"), std::nullopt);
  EXPECT_EQ(find(R"({"cwd":"/never closed)", "cwd"), std::nullopt);
  EXPECT_EQ(find("{\"cwd\":\"/bad\xff\"}", "cwd"), std::nullopt);
  EXPECT_EQ(AISessions::jsonString(tree.path("missing"), "cwd"), std::nullopt);

  // A value that begins inside the first 256 KiB but ends after them is not found; a character cut
  // by the limit does not spoil what comes before it.
  std::string head(262'144 - 12, ' ');
  // The padding is 262,132 bytes and {"cwd":"/far takes 12 more, so the limit falls right after
  // "/far" and the closing quote lies beyond it.
  EXPECT_EQ(find(head + R"({"cwd":"/far/away/folder"})", "cwd"), std::nullopt);
  // 15 bytes of JSON and 262,128 spaces make 262,143, so only the first byte of the three-byte
  // character fits.
  std::string cut = R"({"cwd":"/near"})" + std::string(262'144 - 16, ' ') + "\xe6\x97\xa5";
  EXPECT_EQ(find(cut, "cwd"), "/near");
}

TEST(AISessionsText, CodexMetaReadsIdAndFolderFromTheFirstLinesPayload) {
  TempTree tree;
  const auto meta = AISessions::codexMeta(
      tree.file("s.jsonl", R"({"type":"session_meta","payload":{"id":"0199","cwd":"/w/app","n":1}})"
                           "\n{\"x\":1}\n"));
  EXPECT_EQ(meta.id, "0199");
  EXPECT_EQ(meta.cwd, "/w/app");
  const auto number = AISessions::codexMeta(tree.file("n.jsonl", R"({"payload":{"id":7}})"));
  EXPECT_FALSE(number.id);
  EXPECT_FALSE(number.cwd);
  EXPECT_FALSE(AISessions::codexMeta(tree.file("bad.jsonl", "not json\n")).cwd);
}

}  // namespace
}  // namespace ostrel
