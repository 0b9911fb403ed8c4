#include "AgentDoctor/Text/Redact.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

const std::string RedactCase = "\u2022\u2022\u2022\u2022";

TEST(Redact, MasksCredentialsInFreeText) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"no credential", "npx -y some-server --port 8080", "npx -y some-server --port 8080"},
      {"option with =", "--api-key=abcdefghijkl", "--api-key=abcd" + RedactCase},
      {"short option value", "--token abc", "--token " + RedactCase},
      {"password option masked whole", "--db-password hunter2hunter2", "--db-password " + RedactCase},
      {"password assignment masked whole", "PASSWORD=x", "PASSWORD=" + RedactCase},
      {"quoted value keeps its quotes", "API_KEY=\"abcdefghij\"", "API_KEY=\"abcd" + RedactCase + "\""},
      {"unclosed quote masks to the end", "TOKEN='abcdefgh tail", "TOKEN='abcd" + RedactCase},
      {"variable references stay", "API_TOKEN=\"${API_TOKEN}\" --token $TOKEN",
       "API_TOKEN=\"${API_TOKEN}\" --token $TOKEN"},
      {"bearer header", "Authorization: Bearer abcdefghijklmnop", "Authorization: Bearer " + RedactCase},
      {"url credentials", "https://user:secretpass@host/x", "https://user" + RedactCase + "@host/x"},
      {"vendor token", "key sk-proj-abcdefghijklmnop end", "key sk-pr" + RedactCase + " end"},
      {"CJK punctuation ends a value", "TOKEN=abcdefgh\uFF0C\u4E0B\u4E00\u4E2A",
       "TOKEN=abcd" + RedactCase + "\uFF0C\u4E0B\u4E00\u4E2A"},
      {"graphemes, not bytes", "TOKEN=\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9",
       "TOKEN=\u00E9\u00E9\u00E9\u00E9" + RedactCase},
      {"session and cookie options (names the checks flag)", "--session abcdefghij --cookie=zyxwvutsrq",
       "--session abcd" + RedactCase + " --cookie=zyxw" + RedactCase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string masked = Redact::text(c.input);
    EXPECT_EQ(masked, c.expected);
    EXPECT_EQ(Redact::text(masked), masked) << "masking twice changes nothing";
  }
}

TEST(Redact, MasksTheValueAfterACredentialOptionInArgumentLists) {
  EXPECT_EQ(Redact::arguments({"--token", "abcdefghij", "--verbose"}),
            (std::vector<std::string>{"--token", RedactCase, "--verbose"}));
  EXPECT_EQ(Redact::arguments({"--token", "$TOKEN"}), (std::vector<std::string>{"--token", "$TOKEN"}));
  EXPECT_EQ(Redact::arguments({"-H", "Authorization: Bearer abcdefghij"}),
            (std::vector<std::string>{"-H", "Authorization: Bearer " + RedactCase}));
  EXPECT_EQ(Redact::arguments({"--token=abcdefghij", "next"}),
            (std::vector<std::string>{"--token=abcd" + RedactCase, "next"}));
  EXPECT_EQ(Redact::arguments({"bearer", "xyz"}), (std::vector<std::string>{"bearer", RedactCase}));
}

TEST(Redact, IdentifiersStayUniqueAndCarryNoCredential) {
  EXPECT_EQ(Redact::identifier("mcp|claude|~/.claude.json||docs"), "mcp|claude|~/.claude.json||docs");
  const std::string first = Redact::identifier("hooks|x --token abcdefghij");
  const std::string second = Redact::identifier("hooks|x --token abcdefghik");
  EXPECT_EQ(first.size(), 73u);
  EXPECT_TRUE(first.starts_with("redacted-"));
  EXPECT_NE(first, second);
  EXPECT_EQ(first, Redact::identifier("hooks|x --token abcdefghij"));
  EXPECT_EQ(first.find("abcdefghij"), std::string::npos);
}

TEST(Redact, TellsLiteralSecretsFromReferencesPathsAndSwitches) {
  EXPECT_TRUE(Redact::isLiteralSecret("a1B2c3D4"));
  EXPECT_FALSE(Redact::isLiteralSecret("  true  "));
  EXPECT_FALSE(Redact::isLiteralSecret("/Users/a/keys/file"));
  EXPECT_FALSE(Redact::isLiteralSecret("~/keys/file"));
  EXPECT_FALSE(Redact::isLiteralSecret("pre${X}post"));
  EXPECT_FALSE(Redact::isLiteralSecret("a1B2c3D"));
  EXPECT_TRUE(Redact::isSecretName("GITHUB_PERSONAL_ACCESS_TOKEN"));
  EXPECT_TRUE(Redact::isSecretName("x-api-key"));
  EXPECT_TRUE(Redact::isSecretName("Private_Key"));
  EXPECT_FALSE(Redact::isSecretName("PORT"));
}

TEST(Redact, ExportsJsonWithEveryStringSanitised) {
  const auto exported = nlohmann::json::parse(Redact::jsonExport(R"({
    "env": {"OPENAI_API_KEY": "abcdefghijkl", "REF": "$X", "PORT": 8080, "ON": true},
    "steps": [{"kill": {"pid": 1, "args": "node --token abcdefgh"}}],
    "args": ["--token", "abcdefghij"],
    "item": "x --token abcdefghij",
    "message": "uses --api-key=abcdefghijkl"})"));
  EXPECT_EQ(exported["env"]["OPENAI_API_KEY"], RedactCase);
  EXPECT_EQ(exported["env"]["REF"], "$X");
  EXPECT_EQ(exported["env"]["PORT"], 8080);
  EXPECT_EQ(exported["env"]["ON"], true);
  EXPECT_EQ(exported["steps"][0]["kill"]["args"], RedactCase);
  EXPECT_EQ(exported["args"], (nlohmann::json{"--token", RedactCase}));
  EXPECT_TRUE(exported["item"].get<std::string>().starts_with("redacted-"));
  EXPECT_EQ(exported["message"], "uses --api-key=abcd" + RedactCase);
  EXPECT_THROW(Redact::jsonExport("{not json"), nlohmann::json::exception);
}

}  // namespace
}  // namespace ostrel
