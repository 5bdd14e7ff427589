// The HTTP layer's own rules, below the server: how a call becomes a request and a reply a
// status, what [http] in vellumor.conf may say, and the token file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "http/ApiRequest.h"
#include "http/HttpConfig.h"
#include "http/MediaUpload.h"
#include "platform/IniFile.h"

namespace vellumor::http {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(ApiRequestTest, CallsBecomeRequestsWithUploadsInPlaceOfTheirIdsWhereverTheyStand) {
  const MediaResolver media = [](const std::string& id, std::string& file) {
    if (id != "media:Upload-1.png") return false;
    file = "/media/Upload-1.png";
    return true;
  };
  struct Case {
    std::string command, body;
    bool ok;
    int status;    // when not ok
    json request;  // when ok
  };
  const std::vector<Case> cases = {
      {"status", "", true, 0, {{"command", "status"}}},
      {"status", " \r\n", true, 0, {{"command", "status"}}},
      {"notify",
       R"({"text": "Door!", "request_id": 7})",
       true,
       0,
       {{"command", "notify"}, {"text", "Door!"}, {"request_id", 7}}},
      {"add", R"({"pictures": [{"file": "media:Upload-1.png", "voice": "media:x"}]})", false, 404,
       nullptr},
      {"add",
       R"({"pictures": ["media:Upload-1.png", {"file": "media:Upload-1.png"}]})",
       true,
       0,
       {{"command", "add"},
        {"pictures", {"/media/Upload-1.png", {{"file", "/media/Upload-1.png"}}}}}},
      // Only a whole string of the id's form stands for an upload.
      {"notify",
       R"({"text": "see media:Upload-1.png"})",
       true,
       0,
       {{"command", "notify"}, {"text", "see media:Upload-1.png"}}},
      {"notify",
       R"({"text": "media:../../etc/passwd"})",
       true,
       0,
       {{"command", "notify"}, {"text", "media:../../etc/passwd"}}},
      {"notify", "{", false, 400, nullptr},
      {"notify", "\"text\"", false, 400, nullptr},
      {"notify", R"({"command": "stop"})", false, 400, nullptr},
      {"Notify", "", false, 404, nullptr},
      {"../stop", "", false, 404, nullptr},
      {std::string(33, 'a'), "", false, 404, nullptr},
      {"notify", "{\"text\": \"" + std::string(kMaxCommandBody, 'a') + "\"}", false, 413, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 20) + " " + c.body.substr(0, 60));
    std::string request;
    ApiAnswer failure;
    ASSERT_EQ(BuildCommandRequest(c.command, c.body, media, request, failure), c.ok)
        << failure.body;
    if (c.ok) {
      EXPECT_EQ(json::parse(request), c.request);
    } else {
      EXPECT_EQ(failure.status, c.status);
      const json body = json::parse(failure.body);
      EXPECT_EQ(body["ok"], false);
      EXPECT_FALSE(body["error"]["message"].get<std::string>().empty());
    }
  }
}

TEST(ApiRequestTest, RepliesGiveTheirStatusByErrorCode) {
  const std::vector<std::pair<std::string, int>> cases = {
      {R"({"ok": true})", 200},
      {R"({"ok": false, "error": {"code": "bad_request", "message": "m"}})", 400},
      {R"({"ok": false, "error": {"code": "bad_json", "message": "m"}})", 400},
      {R"({"ok": false, "error": {"code": "too_long", "message": "m"}})", 400},
      {R"({"ok": false, "error": {"code": "unknown_command", "message": "m"}})", 404},
      {R"({"ok": false, "error": {"code": "not_found", "message": "m"}})", 404},
      {R"({"ok": false, "error": {"code": "refused", "message": "m"}})", 409},
      {R"({"ok": false, "error": {"code": "busy", "message": "m"}})", 409},
      {R"({"ok": false, "error": {"code": "internal", "message": "m"}})", 503},
      {R"({"ok": false})", 503},
      {"not json", 503},
  };
  for (const auto& [reply, status] : cases) EXPECT_EQ(StatusForReply(reply), status) << reply;
}

TEST(HttpConfigTest, TheSectionsKeysAndTheirErrors) {
  struct Case {
    std::string text;
    bool defaultOn;
    bool enabled;
    std::string host;
    int port;
    size_t errors;
  };
  const std::vector<Case> cases = {
      {"", true, true, "127.0.0.1", 7290, 0},
      {"", false, false, "127.0.0.1", 7290, 0},
      {"[http]\nenabled=yes\nlisten=0.0.0.0:8080\n", false, true, "0.0.0.0", 8080, 0},
      {"[http]\nlisten=[::1]:7291\nenabled=no\n", true, false, "::1", 7291, 0},
      {"[http]\nlisten=board.local:80\n", true, true, "board.local", 80, 0},
      {"[http]\nlisten=7290\n", true, true, "127.0.0.1", 7290, 1},
      {"[http]\nlisten=host:65536\n", true, true, "127.0.0.1", 7290, 1},
      {"[http]\nlisten=a b:1\n", true, true, "127.0.0.1", 7290, 1},
      {"[http]\nenabled=perhaps\nrequests_per_second=0\ntls_key_file=k.pem\n", true, true,
       "127.0.0.1", 7290, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IniFile ini;
    ini.Parse(c.text);
    const HttpConfigResult result = ReadHttpConfig(ini, c.defaultOn, "/etc/vellumor");
    EXPECT_EQ(result.errors.size(), c.errors);
    EXPECT_EQ(result.config.enabled, c.enabled);
    EXPECT_EQ(result.config.host, c.host);
    EXPECT_EQ(result.config.port, c.port);
  }
  IniFile ini;
  ini.Parse("[http]\ntls_cert_file=cert.pem\ntls_key_file=/keys/key.pem\n");
  const HttpConfig config = ReadHttpConfig(ini, true, "/etc/vellumor").config;
  EXPECT_EQ(config.tlsCertFile, "/etc/vellumor/cert.pem");
  EXPECT_EQ(config.tlsKeyFile, "/keys/key.pem");
  EXPECT_EQ(HttpLoginUrl(config, "T"), "https://127.0.0.1:7290/login?token=T");
}

TEST(HttpTokenTest, MadeOnceForThisUserAloneAndComparedWhole) {
  std::string pattern = (fs::temp_directory_path() / "vellumor-token-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern + "/vellumor";
  std::string error;
  EXPECT_EQ(LoadOrCreateHttpToken(folder, false, &error), "");
  const std::string token = LoadOrCreateHttpToken(folder, true, &error);
  ASSERT_EQ(token.size(), 64u) << error;
  struct stat info {};
  ASSERT_EQ(stat(HttpTokenFile(folder).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(LoadOrCreateHttpToken(folder, true, &error), token);
  // A file that holds no token is replaced.
  std::ofstream(HttpTokenFile(folder)) << "short\n";
  const std::string fresh = LoadOrCreateHttpToken(folder, true, &error);
  EXPECT_EQ(fresh.size(), 64u);
  EXPECT_NE(fresh, token);

  EXPECT_TRUE(SecretEquals(fresh, fresh));
  EXPECT_FALSE(SecretEquals(fresh.substr(0, 63), fresh));
  EXPECT_FALSE(SecretEquals(fresh + "0", fresh));
  EXPECT_FALSE(SecretEquals("", fresh));

  // A new account's missing ~/.config is made too, private; a file in the way is told.
  const std::string nested = pattern + "/home/.config/vellumor";
  EXPECT_EQ(LoadOrCreateHttpToken(nested, true, &error).size(), 64u) << error;
  ASSERT_EQ(stat((pattern + "/home/.config").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::ofstream(pattern + "/file") << "x";
  EXPECT_EQ(LoadOrCreateHttpToken(pattern + "/file/vellumor", true, &error), "");
  EXPECT_NE(error.find("cannot create " + pattern + "/file/vellumor"), std::string::npos) << error;
  fs::remove_all(pattern);
}

TEST(MediaUploadTest, FormatsAreToldByTheirContent) {
  const std::vector<std::pair<std::string, MediaFormat>> cases = {
      {"BM\x36\0\0\0", MediaFormat::Bmp},
      {"\xFF\xD8\xFF\xE0", MediaFormat::Jpeg},
      {"\x89PNG\r\n\x1a\n", MediaFormat::Png},
      {"GIF89a", MediaFormat::Gif},
      {std::string("RIFF\x10\0\0\0WEBPVP8L", 16), MediaFormat::Webp},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), MediaFormat::Wav},
      {std::string("RIFF\x10\0\0\0AVI LIST", 16), MediaFormat::None},
      {"<svg>", MediaFormat::None},
      {"", MediaFormat::None},
  };
  for (const auto& [head, format] : cases) {
    EXPECT_EQ(SniffMedia(head), format) << head;
  }
}

}  // namespace
}  // namespace vellumor::http
