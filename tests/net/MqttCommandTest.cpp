// `vellumorctl mqtt`: shows the configuration without its secret, changes it only when the
// whole still reads, never takes a password on the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"
#include "vellumorctl/MqttCommand.h"

namespace vellumor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempProgramFolder;

struct Result {
  int status;
  std::string out, err;
};

Result Ctl(const TempProgramFolder& folder, std::vector<std::string> words) {
  std::ostringstream out, err;
  const int status = RunMqttCommand(words, out, err, folder.Str() + "/vellumor");
  return {status, out.str(), err.str()};
}

TEST(MqttCommandTest, SetMakesTheMissingFoldersOfAFreshAccount) {
  TempProgramFolder home;
  const std::string folder = home.Str() + "/.config/vellumor";  // no .config yet
  std::ostringstream out, err;
  ASSERT_EQ(RunMqttCommand({"set", "host=broker.local"}, out, err, folder), 0) << err.str();
  IniFile ini;
  ASSERT_TRUE(ini.Load(folder + "/vellumor.conf"));
  EXPECT_EQ(ini.Get("mqtt", "host"), "broker.local");
}

TEST(MqttCommandTest, SetShowUnsetAndRemove) {
  TempProgramFolder home;
  Result r = Ctl(home, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("mqtt: off"));

  r = Ctl(home, {"set", "host=broker.local", "username=board", "password_file=pass",
                 "topic_prefix=shop/front"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pass = home.Write("vellumor/pass", "hunter2\n").string();
  chmod(pass.c_str(), 0640);
  r = Ctl(home, {"show"});
  EXPECT_THAT(r.out, HasSubstr("mqtt: on"));
  EXPECT_THAT(r.out, HasSubstr("host: broker.local"));
  EXPECT_THAT(r.out, HasSubstr("topic_prefix: shop/front"));
  EXPECT_THAT(r.out, HasSubstr("other users can read it"));
  EXPECT_THAT(r.out, Not(HasSubstr("hunter2")));
  // Showing never makes the device id; only a connecting program does.
  EXPECT_FALSE(std::filesystem::exists(home / "vellumor/device-id"));

  r = Ctl(home, {"unset", "topic_prefix"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(Ctl(home, {}).out, HasSubstr("topic_prefix: vellumor/<device id>"));

  r = Ctl(home, {"remove"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(Ctl(home, {}).out, HasSubstr("mqtt: off"));
  IniFile ini;
  ASSERT_TRUE(ini.Load((home / "vellumor/vellumor.conf").string()));
  EXPECT_EQ(ini.Get("mqtt", "username"), "board");  // the rest stays for the next time
}

TEST(MqttCommandTest, RefusalsChangeNothing) {
  TempProgramFolder home;
  ASSERT_EQ(Ctl(home, {"set", "host=h"}).status, 0);
  const std::string before = home.Read("vellumor/vellumor.conf");
  const std::vector<std::vector<std::string>> refused = {{"set", "password=hunter2"},
                                                         {"set", "port=99999"},
                                                         {"set", "colour=red"},
                                                         {"set", "host"},
                                                         {"set", "cert_file=c"},
                                                         {"unset", "colour"},
                                                         {"frobnicate"},
                                                         {"remove", "extra"},
                                                         {"set"},
                                                         {"set", "name=" + std::string(300, 'x')}};
  for (const auto& words : refused) {
    const Result r = Ctl(home, words);
    EXPECT_EQ(r.status, 2) << words[0];
    EXPECT_FALSE(r.err.empty());
    EXPECT_THAT(r.err, Not(HasSubstr("hunter2")));
    EXPECT_EQ(home.Read("vellumor/vellumor.conf"), before) << words[0];
  }
  EXPECT_THAT(Ctl(home, {"set", "password=hunter2"}).err, HasSubstr("password_file"));
}

}  // namespace
}  // namespace vellumor
