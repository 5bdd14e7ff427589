// Fuzzes the control protocol's request reader: any line becomes a request or an error reply,
// and whatever reaches the target is within the documented ranges. Every reply is one JSON
// object with "ok" and "request_id".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "control/CommandLayer.h"
#include "control/Request.h"
#include "render/CompiledMessage.h"

namespace {

using namespace vellumor::control;

void Check(bool condition) {
  if (!condition) std::abort();
}

class CheckingTarget final : public ControlTarget {
 public:
  void Notify(NotifyRequest r, Done done) override {
    const size_t characters = vellumor::DecodeUtf8(r.text).size();
    Check((characters >= 1 && characters <= 255) ||
          (r.pictures.size() >= 1 && r.pictures.size() <= 12));
    Check(r.options.speed >= 1 && r.options.speed <= 8 && r.options.priority >= 0 &&
          r.options.priority <= 9);
    Check(r.options.repeat >= 1 && r.options.repeat <= 100 && r.options.durationMs >= 0);
    Check(r.options.key.size() <= kMaxKeyBytes);
    Check(r.options.soundData.size() <= kMaxMediaBytes);
    Check(r.pictureData.size() == r.pictures.size() || r.pictures.empty());
    done(Outcome::Ok());
  }
  void Dismiss(bool, std::string, Done done) override { done(Outcome::Ok()); }
  void Messages(Done done) override { done(Outcome::Ok()); }
  void Message(int row, Done done) override { Row(row, done); }
  void SetMessage(int row, MessageChanges c, Done done) override {
    Check(!c.text || c.text->size() <= 255);
    Check(!c.pictures || c.pictures->size() <= 12);
    // Media come as a path or as bytes within the limit, never both.
    Check(c.voiceData.size() <= kMaxMediaBytes && (c.voiceData.empty() || c.voice->empty()));
    if (c.pictures) {
      for (const PictureChange& p : *c.pictures) {
        Check(p.fileData.size() <= kMaxMediaBytes && (p.fileData.empty() || p.file.empty()));
        Check(p.voiceData.size() <= kMaxMediaBytes && (p.voiceData.empty() || p.voice.empty()));
      }
    }
    Row(row, done);
  }
  void Add(int type, MessageChanges, Done done) override {
    Check(type == 1 || type == 2);
    done(Outcome::Ok());
  }
  void Remove(int row, Done done) override { Row(row, done); }
  void Swap(int row, int other, Done done) override {
    Check(other >= 1 && other <= 8);
    Row(row, done);
  }
  void Brightness(int level, Done done) override {
    Check(level >= 0 && level <= 2);
    done(Outcome::Ok());
  }
  void Send(Done done) override { done(Outcome::Ok()); }
  void Stop(Done done) override { done(Outcome::Ok()); }
  void Play(Done done) override { done(Outcome::Ok()); }
  void Status(Done done) override { done(Outcome::Ok()); }
  void Show(Done done) override { done(Outcome::Fail(ErrorCode::Refused, "no window")); }

 private:
  static void Row(int row, Done& done) {
    Check(row >= 1 && row <= 8);
    done(Outcome::Ok());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CheckingTarget target;
  static CommandLayer layer(target);
  int replies = 0;
  layer.Submit(std::string(reinterpret_cast<const char*>(data), size), [&](std::string reply) {
    ++replies;
    const auto value = nlohmann::json::parse(reply, nullptr, false);
    Check(value.is_object() && value.contains("ok") && value.contains("request_id"));
  });
  Check(replies == 1);
  // The same line from a network way in, which takes media as bytes and no host paths.
  replies = 0;
  layer.SubmitNetwork(std::string(reinterpret_cast<const char*>(data), size), size % 2 == 0,
                      [&](std::string reply) {
                        ++replies;
                        const auto value = nlohmann::json::parse(reply, nullptr, false);
                        Check(value.is_object() && value.contains("ok"));
                      });
  Check(replies == 1);
  return 0;
}
