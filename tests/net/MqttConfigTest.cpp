// The [mqtt] section of vellumor.conf, the device id kept beside it, and the password file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "net/MqttConfig.h"
#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using ::testing::HasSubstr;
using testing::TempProgramFolder;

MqttConfigResult Read(const std::string& text, const std::string& folder = "/etc/vellumor") {
  IniFile ini;
  ini.Parse(text);
  return ReadMqttConfig(ini, "0123456789abcdef", folder);
}

TEST(MqttConfigTest, NoHostMeansOffAndDefaultsComeFromTheDeviceId) {
  const MqttConfigResult off = Read("[mqtt]\nport=1883\n");
  EXPECT_FALSE(off.enabled);
  EXPECT_TRUE(off.errors.empty());

  const MqttConfigResult on = Read("[mqtt]\nhost=broker.local\n");
  ASSERT_TRUE(on.enabled);
  EXPECT_EQ(on.config.port, 1883);
  EXPECT_FALSE(on.config.tls);
  EXPECT_EQ(on.config.clientId, "vellumor-0123456789abcdef");
  EXPECT_EQ(on.config.topicPrefix, "vellumor/0123456789abcdef");
  EXPECT_EQ(on.config.discoveryPrefix, "homeassistant");
  EXPECT_TRUE(on.config.discovery);
  EXPECT_EQ(on.config.name, "LED Message Board 012345");
  EXPECT_EQ(on.config.frameIntervalMs, 1000);

  for (const auto& [value, ms] : {std::pair<const char*, int>{"5", 5000},
                                  {"0.25", 250},
                                  {"0.1", 100},
                                  {"3600", 3600000},
                                  {"2.125", 2125}}) {
    const MqttConfigResult r = Read(std::string("[mqtt]\nhost=h\nframe_interval=") + value);
    ASSERT_TRUE(r.enabled) << value;
    EXPECT_EQ(r.config.frameIntervalMs, ms) << value;
  }
}

TEST(MqttConfigTest, TlsFilesResolveAgainstTheFolderAndImplyTls) {
  const MqttConfigResult r = Read(
      "[MQTT]\nHost=10.0.0.2\nca_file=ca.pem\ncert_file=/abs/c.pem\nkey_file=c.key\n"
      "username=board\npassword_file=secret\ntopic_prefix=shop/front\ndiscovery=no\n",
      "/home/u/.config/vellumor");
  ASSERT_TRUE(r.enabled) << r.errors.front();
  EXPECT_TRUE(r.config.tls);
  EXPECT_EQ(r.config.port, 8883);
  EXPECT_EQ(r.config.caFile, "/home/u/.config/vellumor/ca.pem");
  EXPECT_EQ(r.config.certFile, "/abs/c.pem");
  EXPECT_EQ(r.config.keyFile, "/home/u/.config/vellumor/c.key");
  EXPECT_EQ(r.config.passwordFile, "/home/u/.config/vellumor/secret");
  EXPECT_EQ(r.config.topicPrefix, "shop/front");
  EXPECT_FALSE(r.config.discovery);
}

TEST(MqttConfigTest, EveryBadValueIsRefusedWithTheKeyNamed) {
  struct Case {
    const char* lines;
    const char* key;
  };
  const Case cases[] = {
      {"port=0", "port"},
      {"port=65536", "port"},
      {"port=12ab", "port"},
      {"port=-1", "port"},
      {"tls=maybe", "tls"},
      {"cert_file=c.pem", "cert_file"},
      {"tls=yes\nkey_file=c.key", "key_file"},
      {"cert_file=c.pem\nkey_file=c.key", "tls"},
      {"topic_prefix=a/+/b", "topic_prefix"},
      {"topic_prefix=a/#", "topic_prefix"},
      {"topic_prefix=/a", "topic_prefix"},
      {"topic_prefix=a/", "topic_prefix"},
      {"topic_prefix=a//b", "topic_prefix"},
      {"topic_prefix=a\xff", "topic_prefix"},
      {"discovery_prefix=home+", "discovery_prefix"},
      {"discovery=sometimes", "discovery"},
      {"keepalive=1", "keepalive"},
      {"frame_interval=0.05", "frame_interval"},
      {"frame_interval=3601", "frame_interval"},
      {"frame_interval=1.", "frame_interval"},
      {"frame_interval=.5", "frame_interval"},
      {"frame_interval=0.0001", "frame_interval"},
      {"frame_interval=1s", "frame_interval"},
      {"frame_interval=-1", "frame_interval"},
      {"password_file=p", "password_file"},
      {"client_id=0123456789012345678901234567890123456789012345678901234567890123456789",
       "client_id"},
      {"username=a\x01", "username"},
  };
  for (const Case& c : cases) {
    const MqttConfigResult r = Read(std::string("[mqtt]\nhost=h\n") + c.lines + "\n");
    EXPECT_FALSE(r.enabled) << c.lines;
    ASSERT_FALSE(r.errors.empty()) << c.lines;
    EXPECT_THAT(r.errors.front(), HasSubstr(c.key)) << c.lines;
  }
}

TEST(MqttConfigTest, ConfigFolderFollowsTheServiceThenXdgThenHome) {
  const char* saved[] = {getenv("CONFIGURATION_DIRECTORY"), getenv("XDG_CONFIG_HOME"),
                         getenv("HOME")};
  const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                              saved[2] ? saved[2] : ""};
  setenv("CONFIGURATION_DIRECTORY", "/etc/vellumor:/other", 1);
  setenv("XDG_CONFIG_HOME", "/x", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(MqttConfigFolder(), "/etc/vellumor");
  unsetenv("CONFIGURATION_DIRECTORY");
  EXPECT_EQ(MqttConfigFolder(), "/x/vellumor");
  setenv("XDG_CONFIG_HOME", "relative", 1);
  EXPECT_EQ(MqttConfigFolder(), "/h/.config/vellumor");
  EXPECT_EQ(MqttConfigFile("/h/.config/vellumor"), "/h/.config/vellumor/vellumor.conf");
  const char* names[] = {"CONFIGURATION_DIRECTORY", "XDG_CONFIG_HOME", "HOME"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], keep[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST(MqttConfigTest, DeviceIdIsMadeOnceAndKept) {
  TempProgramFolder home;
  const std::string folder = home.Str() + "/vellumor";
  std::string error;
  const std::string id = LoadOrCreateDeviceId(folder, &error);
  ASSERT_EQ(id.size(), 16u) << error;
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(LoadOrCreateDeviceId(folder, &error), id);
  EXPECT_EQ(home.Read("vellumor/device-id"), id + "\n");

  // A damaged file is replaced by a new id rather than used.
  home.Write("vellumor/device-id", "../../etc\n");
  const std::string fresh = LoadOrCreateDeviceId(folder, &error);
  EXPECT_EQ(fresh.size(), 16u);
  EXPECT_NE(fresh, "../../etc");

  EXPECT_EQ(LoadOrCreateDeviceId(home.Str() + "/missing/parent", &error), "");
  EXPECT_THAT(error, HasSubstr("missing/parent"));
}

TEST(MqttConfigTest, PasswordFileFirstLineAndModeWarning) {
  TempProgramFolder folder;
  const std::string path = folder.Write("pass", "s3cret\nsecond line\n").string();
  chmod(path.c_str(), 0600);
  std::string secret, error, warning;
  ASSERT_TRUE(ReadSecretFile(path, &secret, &error, &warning)) << error;
  EXPECT_EQ(secret, "s3cret");
  EXPECT_EQ(warning, "");

  chmod(path.c_str(), 0644);
  ASSERT_TRUE(ReadSecretFile(path, &secret, &error, &warning));
  EXPECT_THAT(warning, HasSubstr("mode 0644"));
  EXPECT_THAT(warning, ::testing::Not(HasSubstr("s3cret")));

  struct Case {
    std::string bytes;
    const char* why;
  };
  const Case bad[] = {{"", "empty"},
                      {"\nx", "empty"},
                      {std::string(2000, 'a'), "1 KiB"},
                      {std::string("a\0b", 3), "NUL"}};
  for (const Case& c : bad) {
    const std::string p = folder.Write("bad", c.bytes).string();
    EXPECT_FALSE(ReadSecretFile(p, &secret, &error, nullptr)) << c.why;
    EXPECT_THAT(error, HasSubstr(c.why));
  }
  EXPECT_FALSE(ReadSecretFile(folder.Str(), &secret, &error, nullptr));
  EXPECT_THAT(error, HasSubstr("not a regular file"));
  EXPECT_FALSE(ReadSecretFile(folder.Str() + "/none", &secret, &error, nullptr));
}

}  // namespace
}  // namespace vellumor
