// Helpers of the store tests: a store over a fresh temporary program folder.
#pragma once

#include <memory>
#include <string>

#include "store/MessageStore.h"
#include "support/RecordingUserPrompt.h"
#include "support/TempProgramFolder.h"

namespace vellumor::testing {

struct StoreFixture {
  TempProgramFolder folder;
  RecordingUserPrompt prompt;
  std::unique_ptr<MessageStore> store;

  // Writes `ini` as LED.ini (unless empty) and constructs the store, which loads it.
  explicit StoreFixture(const std::string& ini = {}) {
    if (!ini.empty()) folder.Write("LED.ini", ini);
    store = std::make_unique<MessageStore>(folder.Str(), ReportTo(&prompt));
  }
  void Reload() {
    store.reset();
    store = std::make_unique<MessageStore>(folder.Str(), ReportTo(&prompt));
  }
};

}  // namespace vellumor::testing
