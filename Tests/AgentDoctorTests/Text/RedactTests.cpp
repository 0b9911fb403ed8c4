#include "AgentDoctor/Text/Redact.h"

#include "Support/SecretSpellings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

const std::string RedactCase = "\u2022\u2022\u2022\u2022";

// Every spelling of a credential that reaches a page, a confirmation, the repair log or a crash
// finding: by the option it follows, by the header or key that names it, by its place in a URL and
// by its shape. The secret "hunter2pass" must not survive in any of them, nor any part of it
// longer than the four characters a named key keeps as a hint.
TEST(Redact, MasksEverySpellingOfACredential) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::string M = RedactCase;
  const Case cases[] = {
      // By the option a program takes its password after.
      {"sshpass -p", "sshpass -p hunter2pass ssh host", "sshpass -p " + M + " ssh host"},
      {"sshpass -p attached", "/usr/bin/sshpass -phunter2pass ssh h", "/usr/bin/sshpass -p" + M + " ssh h"},
      {"mysql -pPW", "mysql -u root -phunter2pass db", "mysql -u root -p" + M + " db"},
      {"mysqldump -p'PW'", "mysqldump -p'hunter2pass' db", "mysqldump -p'" + M + "' db"},
      {"redis-cli -a", "redis-cli -h cache -a hunter2pass ping", "redis-cli -h cache -a " + M + " ping"},
      {"docker login -p", "docker login -u me -p hunter2pass registry.io",
       "docker login -u me -p " + M + " registry.io"},
      {"podman login --password=", "podman login --password=hunter2pass r",
       "podman login --password=" + M + " r"},
      {"curl -u user:PW", "curl -u alice:hunter2pass https://x", "curl -u alice:" + M + " https://x"},
      {"curl --user 'user:PW'", "curl --user 'alice:hunter 2' https://x",
       "curl --user 'alice:" + M + "' https://x"},
      {"openssl pass:", "openssl enc -aes256 -pass pass:hunter2pass", "openssl enc -aes256 -pass " + M},
      {"ldapsearch -w", "ldapsearch -D cn=admin -w hunter2pass", "ldapsearch -D cn=admin -w " + M},
      {"--password option", "--db-password hunter2pass", "--db-password " + M},
      {"--password= option", "psql --password=hunter2pass", "psql --password=" + M},
      {"--api-key= option", "--api-key=abcdefghijkl", "--api-key=abcd" + M},
      {"--token option, short value", "--token abc", "--token " + M},
      {"session and cookie options", "--session abcdefghij --cookie=zyxwvutsrq",
       "--session abcd" + M + " --cookie=zyxw" + M},
      // By the header that carries it: the credential masked whole, the scheme word kept.
      {"Authorization: Bearer", "Authorization: Bearer abcdefghijklmnop", "Authorization: Bearer " + M},
      {"Authorization: Basic", "-H 'Authorization: Basic YWxpY2U6aHVudGVyMnBhc3M='",
       "-H 'Authorization: Basic " + M + "'"},
      {"Authorization: token", "Authorization: token ghp_abcdefghijkl", "Authorization: token " + M},
      {"Authorization in JSON", "\"Authorization\": \"Basic YWxpY2U6aHVudGVy\"",
       "\"Authorization\": \"Basic " + M + "\""},
      {"X-Api-Key header", "-H \"X-Api-Key: hunter2pass\"", "-H \"X-Api-Key: " + M + "\""},
      {"X-Auth-Token header", "X-Auth-Token: hunter2pass", "X-Auth-Token: " + M},
      // By the key that names it, in any language.
      {"assignment", "API_KEY=\"abcdefghij\"", "API_KEY=\"abcd" + M + "\""},
      {"password assignment masked whole", "PASSWORD=x", "PASSWORD=" + M},
      {"JSON key", "{\"apiKey\": \"abcdefghijkl\"}", "{\"apiKey\": \"abcd" + M + "\"}"},
      {"aws configure set", "aws configure set aws_secret_access_key wJalrXUtnFEMIK7MDENG",
       "aws configure set aws_secret_access_key wJal" + M},
      {"git config", "git config --global github.token abcdefghijkl",
       "git config --global github.token abcd" + M},
      {"Chinese password key", "\u5bc6\u7801=hunter2pass", "\u5bc6\u7801=" + M},
      {"Chinese key, full-width colon", "\u6570\u636e\u5e93\u5bc6\u7801\uff1ahunter2pass\uff0c\u5b8c",
       "\u6570\u636e\u5e93\u5bc6\u7801\uff1a" + M + "\uff0c\u5b8c"},
      {"German password key", "Passwort: hunter2pass", "Passwort: " + M},
      // By its place in a URL.
      {"url user and password", "https://user:hunter2pass@host/x", "https://" + M + "@host/x"},
      {"url password only", "redis://:hunter2pass@cache:6379", "redis://" + M + "@cache:6379"},
      {"url token as user", "https://ghp_abcdefghij@github.com/a/b", "https://" + M + "@github.com/a/b"},
      {"Slack webhook", "curl -X POST https://hooks.slack.com/services/T0001/B0002/hunter2passXYZ",
       "curl -X POST https://hooks.slack.com/services/" + M},
      {"Discord webhook", "https://discord.com/api/webhooks/123456789/hunter2pass-abc",
       "https://discord.com/api/webhooks/" + M},
      // By its shape.
      {"JWT", "token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJodW50ZXIyIn0.c2lnbmF0dXJlX2hlcmU end",
       "token " + M + " end"},
      {"vendor token", "key sk-proj-Ab3dE5gH7jK9mN1pQ3sT end", "key sk-proj-" + M + " end"},
      {"GitHub token", "ghp_abcdefghijklmnop", "ghp_" + M},
      {"cloud access key id", "AKIAABCDEFGHIJKLMNOP", "AKIA" + M},
      // What stays.
      {"no credential", "npx -y some-server --port 8080", "npx -y some-server --port 8080"},
      {"mkdir -p is no password option", "mkdir -p ~/.cache/x && docker run -p 8080:80 img",
       "mkdir -p ~/.cache/x && docker run -p 8080:80 img"},
      {"mysql asking for the password", "mysql -u root -p db", "mysql -u root -p db"},
      {"variable references stay", "API_TOKEN=\"${API_TOKEN}\" --token $TOKEN sshpass -p \"$PW\" ssh",
       "API_TOKEN=\"${API_TOKEN}\" --token $TOKEN sshpass -p \"$PW\" ssh"},
      {"quoted value keeps its quotes", "TOKEN='abcdefgh tail", "TOKEN='abcd" + M},
      {"CJK punctuation ends a value", "TOKEN=abcdefgh\uFF0C\u4E0B\u4E00\u4E2A",
       "TOKEN=abcd" + M + "\uFF0C\u4E0B\u4E00\u4E2A"},
      {"graphemes, not bytes", "TOKEN=\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9",
       "TOKEN=\u00E9\u00E9\u00E9\u00E9" + M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string masked = Redact::text(c.input);
    EXPECT_EQ(masked, c.expected);
    EXPECT_EQ(masked.find("hunter2"), std::string::npos);
    EXPECT_EQ(Redact::text(masked), masked) << "masking twice changes nothing";
  }
}

// Every spelling of the shared table, by its shape, its name or its place: no piece of the secret
// is left, and a second pass changes nothing.
TEST(Redact, HidesSecretsByShapeNameAndPlace) {
  for (const auto& spelling : testing::secretSpellings()) {
    SCOPED_TRACE(spelling.name);
    const std::string masked = Redact::text(spelling.line);
    EXPECT_EQ(masked.find(spelling.secret), std::string::npos) << masked;
    EXPECT_NE(masked.find(RedactCase), std::string::npos) << masked;
    EXPECT_EQ(Redact::text(masked), masked) << "masking twice changes nothing";
  }
}

// What is masked and what stays around it: a token's prefix, the number of a bot's token, a
// private key's frame, the first four characters of a named value or a random word.
TEST(Redact, KeepsWhatSaysWhatWasMasked) {
  const std::string M = RedactCase;
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"token prefix", "echo glpat-Xy7Khunter2Lm9Pz4Rt", "echo glpat-" + M},
      {"SG.x.y", "SG.aBcDhunter2FgHiJkLmNoPq.wXyZ0123456789aBcDeFgHiJkLmNoPqRsTuVwXyZ012", "SG." + M},
      {"access key id", "ASIAY34FZKBOKMUTVV7A", "ASIA" + M},
      {"bot token", "https://api.telegram.org/bot123456789:AAHdqTcvhunter2vGWJxfSeofSAs0K5PALDs/getMe",
       "https://api.telegram.org/bot123456789:" + M + "/getMe"},
      {"private key", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\nAAAA\n-----END OPENSSH PRIVATE KEY-----",
       "-----BEGIN OPENSSH PRIVATE KEY-----" + M + "-----END OPENSSH PRIVATE KEY-----"},
      {"continued line", "export API_KEY=Ab3dE5gH\
hunter2passXyz9 && claude", "export API_KEY=Ab3d" + M + " && claude"},
      {"continuation kept where nothing is secret", "make \
  all", "make \
  all"},
      {"query parameter", "https://x.example.com/a?key=Xy7Khunter2Lm9&q=1", "https://x.example.com/a?key=Xy7K" + M + "&q=1"},
      {"password environment variable", "MYSQL_PWD=hunter2pass mysql", "MYSQL_PWD=" + M + " mysql"},
      {"htpasswd", "htpasswd -b -C 12 ~/.htpasswd alice hunter2pass && echo ok",
       "htpasswd -b -C 12 ~/.htpasswd alice " + M + " && echo ok"},
      {"random word", "run u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8d", "run u8jz" + M},
      {"a key's file is named, not hidden", "--key-file ~/.ssh/id_ed25519 API_KEY=/run/secrets/api",
       "--key-file ~/.ssh/id_ed25519 API_KEY=/run/secrets/api"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Redact::text(c.input), c.expected);
  }
}

// What the user must read stays as written: paths, versions, digests, commits, session ids,
// ports, hosts and names that merely mention a key or a token.
TEST(Redact, LeavesPathsVersionsAndDigestsAlone) {
  const std::string kept[] = {
      "npx -y @modelcontextprotocol/server-filesystem ~/Projects",
      "~/.claude/projects/-Users-alice-Projects-my-app/2f1c7a9e-4b3d-4e8f-9a1b-3c5d7e9f1a2b.jsonl",
      "git checkout 3f2a9c1e7b4d8a6f5e0c3b2a1d9e8f7a6b5c4d3e",
      "node v20.11.1, claude-code 1.0.83-beta.4, python3.12, claude-opus-4-1-20250805",
      "image@sha256:4f3a9c2e7b1d8a6f5e0c3b2a1d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e",
      "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6.7.2 /opt/google/chrome/libEGL.so",
      "docker run -p 8080:80 -t nginx:1.27 && ssh -t build-host tmux attach -t main",
      "esbuild app.ts --target=node20 && tsc -p tsconfig.build.json && mkdir -p ~/.cache/x",
      "TOKEN_URL=https://auth.example.com/oauth/token AUTH_TYPE=oauth SECRET_NAME=prod-db",
      "PWD=/home/alice/project OLDPWD=/home/alice git commit --author='Alice <alice@example.com>'",
      "redacted-0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0|fix|0",
      "https://github.com/anthropics/claude-code/issues/1234?page=2#issuecomment-1987654321",
      "PreToolUse [Bash] runs ~/.claude/hooks/format-on-save.sh with CLAUDE_PROJECT_DIR",
      "libQt6EglFsKmsGbmSupport ReactNativeWebView2023 getElementsByClassName2 io.github.alice.MyApp20241",
  };
  for (const std::string& text : kept) EXPECT_EQ(Redact::text(text), text);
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
  // A server's "-p" or "-t" followed by what reads as a password or a token; a port or a host stays.
  EXPECT_EQ(Redact::arguments({"-u", "root", "-p", "hunter2pass"}),
            (std::vector<std::string>{"-u", "root", "-p", RedactCase}));
  EXPECT_EQ(Redact::arguments({"-t", "Xy7Khunter2Lm9Pz", "-p", "8080"}),
            (std::vector<std::string>{"-t", RedactCase, "-p", "8080"}));
  EXPECT_EQ(Redact::arguments({"-t", "build-host", "--key-file", "/etc/ssl/server.pem"}),
            (std::vector<std::string>{"-t", "build-host", "--key-file", "/etc/ssl/server.pem"}));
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
  EXPECT_TRUE(Redact::isSecretName("\u6570\u636e\u5e93\u5bc6\u7801")) << "a password named in Chinese";
  for (const char* name : {"AccountKey", "MYSQL_PWD", "sig", "X-Amz-Signature", "oauth_refresh", "Authorization",
                           "db.pass", "SSH_PASSPHRASE", "accountkey"})
    EXPECT_TRUE(Redact::isSecretName(name)) << name;
  for (const char* name : {"TOKEN_URL", "API_KEY_FILE", "token_type", "PWD", "OLDPWD", "author", "keyboard",
                           "public_key", "monkey", "bypass", "signal"})
    EXPECT_FALSE(Redact::isSecretName(name)) << name;
}

TEST(Redact, ExportsArgumentsAndHeadersMaskedByShape) {
  const auto exported = nlohmann::json::parse(Redact::jsonExport(R"({
    "servers": [{"command": "npx", "args": ["-y", "hf-mcp", "hf_AbCdhunter2EfGhIjKlMnOpQrStUvWx", "-p", "hunter2pass"],
                 "headers": {"X-Gitlab": "glpat-Xy7Khunter2Lm9Pz4Rt", "X-Gitlab-Token": "short", "Accept": "text/plain"}}]})"));
  const auto& server = exported["servers"][0];
  EXPECT_EQ(server["args"], (nlohmann::json{"-y", "hf-mcp", "hf_" + RedactCase, "-p", RedactCase}));
  EXPECT_EQ(server["headers"]["X-Gitlab"], "glpat-" + RedactCase);
  EXPECT_EQ(server["headers"]["X-Gitlab-Token"], RedactCase);
  EXPECT_EQ(server["headers"]["Accept"], "text/plain");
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
