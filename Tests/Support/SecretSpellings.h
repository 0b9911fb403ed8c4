#pragma once

#include <string>
#include <vector>

namespace ostrel::testing {

// A credential as it stands in a command an agent's configuration or a process holds: `line` is
// the whole command, `secret` a piece of the credential that must never be shown, logged or
// exported (it lies past the four characters a partial mask keeps).
struct SecretSpelling {
  const char* name;
  std::string line;
  std::string secret;
};

// Credentials written every way the doctor meets them: by their shape (a token's prefix, a word
// drawn at random, a private key block), by the name of the key, option or query parameter that
// holds them, by their place in a URL, after a program's password option, and split over lines.
inline const std::vector<SecretSpelling>& secretSpellings() {
  static const std::vector<SecretSpelling> spellings = {
      {"a private key block in a hook command",
       "printf '%s' '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAAB\n"
       "QyNTUxOQAAACBhunter2kq9Yw8hH2RkPz4Rt6Wv8Bn\n-----END OPENSSH PRIVATE KEY-----' > ~/.ssh/id_deploy",
       "hunter2kq9"},
      {"a private key block with escaped line breaks",
       "echo \"-----BEGIN RSA PRIVATE KEY-----\\nMIIEowIBAAKCAQEAhunter2Xq9Lm\\n-----END RSA PRIVATE KEY-----\"",
       "hunter2Xq9"},
      {"a private key block cut off", "KEY='-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIhunter2Zp8Qw", "hunter2Zp8"},
      {"glpat- token", "echo glpat-Xy7Khunter2Lm9Pz4Rt", "hunter2Lm9"},
      {"sk_live_ token", "stripe-cli charges list sk_live_51Hxhunter2AbCdEfGh1234", "hunter2AbC"},
      {"npm_ token", "npm whoami npm_4fKqhunter2Zx2Lm7Pw3Rt8Yb6Nc1Vd5Hs0", "hunter2Zx2"},
      {"hf_ token", "huggingface-cli upload hf_AbCdhunter2EfGhIjKlMnOpQrStUvWx", "hunter2EfG"},
      {"dop_v1_ token", "doctl compute list dop_v1_4f3a9c2e7b1d8a6f5e0c3b2a1d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f",
       "6b5c4d3e2f1a0b9c"},
      {"glsa_ token", "grafana-cli glsa_Xy7Khunter2Lm9Pz4Rt6Wv8Bn1Qs3Ud5Fh_0a1b2c3d", "hunter2Lm9"},
      {"ghs_ token", "gh api user ghs_Xy7Khunter2Lm9Pz4Rt6Wv8Bn1Qs3Ud5Fh7J", "hunter2Lm9"},
      {"ghu_ token", "GIT_ASKPASS=echo ghu_Xy7Khunter2Lm9Pz4Rt6Wv8Bn1Qs3Ud5Fh7J", "hunter2Lm9"},
      {"xapp- token", "slack-bolt xapp-1-A0123456789-1234567890123-7f3ahunter2c9d", "hunter2c9d"},
      {"temporary cloud access key id", "aws s3 ls ASIAY34FZKBOKMUTVV7A", "Y34FZKBOKMUTVV7A"},
      {"SG.x.y token", "sendgrid SG.aBcDhunter2FgHiJkLmNoPq.wXyZ0123456789aBcDeFgHiJkLmNoPqRsTuVwXyZ012",
       "0123456789aBcD"},
      {"a word drawn at random", "deploy --to prod u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8d", "IgxLd6GncfBA"},
      {"AccountKey= in a connection string",
       "az storage blob list --connection-string 'DefaultEndpointsProtocol=https;AccountName=acct;"
       "AccountKey=Zm9vhunter2YmF6cXV4Zm9vYmFy==;EndpointSuffix=core.windows.net'",
       "hunter2YmF6"},
      {"&sig= of a shared access signature",
       "azcopy copy f 'https://acct.blob.core.windows.net/c/b?sv=2022-11-02&ss=b&sig=Xy7Khunter2%2BRt6Wv8Bn%3D'",
       "hunter2%2B"},
      {"MYSQL_PWD=", "MYSQL_PWD=hunter2pass mysql -u root app", "hunter2pass"},
      {"?key= in a URL", "curl 'https://maps.example.com/api/geocode?key=Xy7Khunter2Lm9&q=Berlin'", "hunter2Lm9"},
      {"?sig= in a URL", "curl https://files.example.com/dl?sig=Xy7Khunter2Lm9", "hunter2Lm9"},
      {"a bot token in a URL's path",
       "curl https://api.telegram.org/bot123456789:AAHdqTcvhunter2vGWJxfSeofSAs0K5PALDs/sendMessage",
       "hunter2vGW"},
      {"htpasswd -b", "htpasswd -b ~/.htpasswd alice hunter2pass", "hunter2pass"},
      {"htpasswd -nbB", "htpasswd -nbB alice hunter2pass", "hunter2pass"},
      {"a key continued on the next line", "export OPENAI_API_KEY=sk-proj-Ab3dE5gH\\\nhunter2passXyz9 && claude",
       "hunter2passXyz9"},
      {"a bearer token continued on the next line",
       "curl -H \"Authorization: Bearer Ab3dE5gH\\\nhunter2Xyz\" https://api.example.com", "hunter2Xyz"},
      {"-t TOKEN", "deploy-mcp -t Xy7Khunter2Lm9Pz", "hunter2Lm9"},
      {"-p VALUE of a server", "mcp-mysql -u root -p hunter2pass", "hunter2pass"},
      {"sshpass -p", "sshpass -p hunter2pass ssh build-host", "hunter2pass"},
      {"curl -u user:password", "curl -u alice:hunter2pass https://api.example.com", "hunter2pass"},
      {"--api-key=", "server --api-key=abcdhunter2xyz", "hunter2xyz"},
      {"--password value", "psql --password hunter2pass", "hunter2pass"},
      {"Authorization: Bearer", "curl -H 'Authorization: Bearer abcdhunter2Xyz' https://x", "hunter2Xyz"},
      {"X-Api-Key header", "curl -H 'X-Api-Key: abcdhunter2Xyz' https://x", "hunter2Xyz"},
      {"password in a URL", "git clone https://alice:hunter2pass@git.example.com/a/b.git", "hunter2pass"},
      {"Slack webhook", "curl -X POST https://hooks.slack.com/services/T0001/B0002/hunter2passXYZ", "hunter2pass"},
      {"JWT", "curl -H 'X-Session eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJodW50ZXIyIn0.c2lnbmF0dXJlX2hlcmU'",
       "eyJzdWIiOiJodW50ZXIyIn0"},
      {"ghp_ token", "GH=ghp_Xy7Khunter2Lm9Pz4Rt6Wv8Bn1Qs3Ud5Fh7J gh repo list", "hunter2Lm9"},
      {"cloud access key id", "aws s3 ls AKIAY34FZKBOKMUTVV7A", "Y34FZKBOKMUTVV7A"},
      {"API key assignment", "ANTHROPIC_API_KEY=sk-ant-api03-Xy7Khunter2Lm9Pz4Rt claude", "hunter2Lm9"},
  };
  return spellings;
}

}  // namespace ostrel::testing
