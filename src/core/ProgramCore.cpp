#include "core/ProgramCore.h"

#include <algorithm>
#include <cstdio>

#include "device/HidBackend.h"
#include "live/AppRegistry.h"
#include "net/LazyMqttService.h"
#include "net/MqttConfig.h"
#include "platform/Paths.h"

namespace vellumor {

ProgramCore::ProgramCore(const ProgramLayout& layout, const ProblemReport& report,
                         VoiceOutput& voice, Clock& clock)
    : layout_(layout),
      device_(CreateHidBackend()),
      player_(device_, preview_, voice, clock, layout_.programFolder, report),
      store_(layout_.programFolder, report),
      worker_(store_, &player_) {
  // Several boards, when vellumor.conf's [boards] asks for them; single mode keeps the one
  // device above.
  boardsSettings_ = ReadBoardsSettingsFile(MqttConfigFile(MqttConfigFolder()), boardsErrors_);
  for (std::string& error : boardsErrors_) error.insert(0, "vellumor.conf [boards] ");
  boards_ = OpenBoardSet(boardsSettings_);
  player_.UseBoards(boards_.get());
}

ProgramCore::~ProgramCore() { ReleaseControl(); }

void ProgramCore::LoadFonts() {
  const std::string& folder = layout_.programFolder;
  player_.Font().Load(layout_.fontFile.empty() ? JoinPath(folder, "VellumorFont.txt")
                                               : layout_.fontFile);
  player_.Font().LoadUnicodeWhenNeeded(layout_.unicodeFontFile.empty()
                                           ? JoinPath(folder, "VellumorUnicodeFont.txt")
                                           : layout_.unicodeFontFile);
}

ControlService& ProgramCore::AttachControl(ControlShell shell,
                                           std::function<void(const std::string&)> mqttLog) {
  if (control_) return *control_;
  control_ = std::make_unique<ControlService>(store_, worker_, player_, notifications_, preview_,
                                              std::move(shell));
  ControlService& control = *control_;
  control.UseBoards(BoardLister(boards_.get(), boardsSettings_), boardsSettings_.mode);
  // The live apps join the rotation before the player first starts; their problems go where the
  // MQTT lines go.
  std::function<void(const std::string&)> appsLog = mqttLog;
  if (!appsLog)
    appsLog = [](const std::string& line) { std::fprintf(stderr, "Vellumor: %s\n", line.c_str()); };
  control.StartApps(layout_.fontFile.empty() ? JoinPath(layout_.programFolder, "VellumorFont.txt")
                                             : layout_.fontFile,
                    live::ConfigFilePath(), appsLog);
  Attach({"control socket",
          [&control](std::string& error) { return control.StartServer({}, error); },
          [&control] { control.StopServer(); }});
  // MQTT, when vellumor.conf names a broker: one more way in to the same commands.
  mqtt_ = std::make_unique<LazyMqttService>(control.Port(), std::move(mqttLog),
                                            MqttModuleCandidates(ProgramFolder()));
  LazyMqttService& mqtt = *mqtt_;
  Attach({"MQTT",
          [&mqtt](std::string&) {
            mqtt.Start();  // it waits for a broker on a thread of its own
            return true;
          },
          [&mqtt] { mqtt.Stop(); }, true});
  return control;
}

void ProgramCore::Attach(WayIn way) { waysIn_.push_back(std::move(way)); }

void ProgramCore::StartWaysIn(
    const std::function<void(const std::string& name, const std::string& error)>& failed,
    bool foregroundOnly) {
  waysStarted_.resize(waysIn_.size(), false);
  for (size_t i = 0; i < waysIn_.size(); ++i) {
    WayIn& way = waysIn_[i];
    if (waysStarted_[i] || (foregroundOnly && way.background)) continue;
    waysStarted_[i] = true;
    std::string error;
    if (way.start && !way.start(error) && failed) failed(way.name, error);
  }
}

void ProgramCore::StopWaysIn() {
  for (size_t i = std::min(waysIn_.size(), waysStarted_.size()); i-- > 0;) {
    if (!waysStarted_[i]) continue;
    waysStarted_[i] = false;
    if (waysIn_[i].stop) waysIn_[i].stop();
  }
}

void ProgramCore::ReleaseControl() {
  StopWaysIn();
  waysIn_.clear();
  waysStarted_.clear();
  mqtt_.reset();
  control_.reset();
}

void ProgramCore::BoardState(bool present, bool stalled) {
  if (!control_) return;
  control_->BoardState(present);
  control_->BoardStalled(stalled);
}

bool ProgramCore::WantsTick(bool present) const { return control_ && control_->WantsTick(present); }

}  // namespace vellumor
