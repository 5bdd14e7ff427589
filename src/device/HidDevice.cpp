#include "device/HidDevice.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vellumor {

HidDevice::HidDevice(std::unique_ptr<HidBackend> backend) : backend_(std::move(backend)) {}

HidDevice::~HidDevice() { Close(); }

bool HidDevice::Open(uint16_t vendorId, uint16_t productId, int index) {
  MutexLock guard(lock_);
  // A handle still held would otherwise be dropped without the caller noticing; Open always
  // starts from a closed device.
  CloseLocked();
  vendorId_ = vendorId;
  productId_ = productId;
  index_ = index;
  return OpenLocked();
}

void HidDevice::Close() {
  MutexLock guard(lock_);
  CloseLocked();
}

bool HidDevice::Reopen() {
  MutexLock guard(lock_);
  return ReopenLocked();
}

bool HidDevice::Write(const uint8_t* report, size_t length) {
  MutexLock guard(lock_);
  if (handle_ && handle_->Write(report, length)) return true;
  if (handle_) failedPath_ = openPath_;
  {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    const int64_t last = lastFailure_.load();
    if (last == 0 || now - last >= std::chrono::nanoseconds(kNoReportSpan).count())
      failuresSince_ = now;
    lastFailure_ = now;
  }
  // The retry's outcome is deliberately dropped: the caller learns that this report may not
  // have arrived, and the next write shows whether the link is back.
  ReopenLocked();
  if (handle_) handle_->Write(report, length);
  return false;
}

bool HidDevice::TakesNoReports(std::chrono::steady_clock::time_point now) const {
  const int64_t last = lastFailure_.load();
  if (last == 0) return false;
  const int64_t since = failuresSince_.load();
  const int64_t at =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const int64_t spanNs = std::chrono::nanoseconds(kNoReportSpan).count();
  return at - last < spanNs && last - since >= spanNs;
}

bool HidDevice::IsPresent() {
  MutexLock guard(lock_);
  if (!handle_) return false;
  if (handle_->IsAlive()) return true;
  CloseLocked();
  return false;
}

bool HidDevice::AccessDenied() const {
  MutexLock guard(lock_);
  return accessDenied_;
}

uint16_t HidDevice::VersionNumber() const {
  MutexLock guard(lock_);
  return versionNumber_;
}

uint16_t HidDevice::InputReportLength() const {
  MutexLock guard(lock_);
  return inputReportLength_;
}

uint16_t HidDevice::OutputReportLength() const {
  MutexLock guard(lock_);
  return outputReportLength_;
}

bool HidDevice::OpenLocked() {
  if (!backend_) return false;
  const bool anyDevice = vendorId_ == 0 && productId_ == 0;
  // The path list is taken afresh on every open: a path remembered from an earlier open may
  // name another device by now. Interfaces whose listed IDs differ are not even opened.
  std::vector<std::string> paths =
      anyDevice ? backend_->Enumerate() : backend_->EnumerateMatching(vendorId_, productId_);
  // The interface whose write failed last goes to the end: another board that answers is
  // taken first, and the failed one is still found when it is the only one.
  const auto failed = std::find(paths.begin(), paths.end(), failedPath_);
  if (failed != paths.end()) std::rotate(failed, failed + 1, paths.end());
  accessDenied_ = false;
  bool denied = false;
  int matchCounter = 0;
  for (const std::string& path : paths) {
    std::unique_ptr<HidHandle> candidate = backend_->OpenPath(path);
    if (!candidate) {
      // An interface that cannot be opened never counts, but one of ours that the user may not
      // open is worth telling about.
      uint16_t vendor = 0;
      uint16_t product = 0;
      if (backend_->LastOpenDenied(vendor, product) &&
          (anyDevice || (vendor == vendorId_ && product == productId_))) {
        denied = true;
      }
      continue;
    }
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t version = 0;
    const bool haveAttributes = candidate->GetAttributes(vendor, product, version);
    if (!haveAttributes) version = 0;
    const bool matches =
        anyDevice || (haveAttributes && vendor == vendorId_ && product == productId_);
    if (!matches) continue;  // closed again as `candidate` goes
    if (matchCounter == index_) {
      handle_ = std::move(candidate);
      openPath_ = path;
      versionNumber_ = version;
      break;
    }
    ++matchCounter;
  }
  if (!handle_) {
    accessDenied_ = denied;
    return false;
  }
  uint16_t inputLength = 0;
  uint16_t outputLength = 0;
  if (handle_->GetReportLengths(inputLength, outputLength)) {
    inputReportLength_ = inputLength;
    outputReportLength_ = outputLength;
  } else {
    inputReportLength_ = 0;
    outputReportLength_ = 0;
  }
  return true;
}

void HidDevice::CloseLocked() { handle_.reset(); }

bool HidDevice::ReopenLocked() {
  CloseLocked();
  return OpenLocked();
}

}  // namespace vellumor
