#include "platform/UserPrompt.h"

namespace vellumor {
namespace {
thread_local const PromptSubject* currentSubject = nullptr;
const std::string kNoFile;
}  // namespace

PromptSubject::PromptSubject(int row, std::string file)
    : row_(row), file_(std::move(file)), outer_(currentSubject) {
  currentSubject = this;
}

PromptSubject::~PromptSubject() { currentSubject = outer_; }

int PromptSubject::CurrentRow() { return currentSubject != nullptr ? currentSubject->row_ : 0; }

const std::string& PromptSubject::CurrentFile() {
  return currentSubject != nullptr ? currentSubject->file_ : kNoFile;
}

void ShowMessage(UserPrompt* prompt, const std::string& text, const std::string& caption,
                 PromptIcon icon, PromptOwner owner) {
  if (prompt == nullptr) return;
  PromptRequest request;
  request.text = text;
  request.caption = caption;
  request.buttons = PromptButtons::Ok;
  request.icon = icon;
  request.owner = owner;
  request.row = PromptSubject::CurrentRow();
  request.file = PromptSubject::CurrentFile();
  prompt->Ask(request);
}

bool ShownWarnings::FirstShowing(uint64_t messagesFingerprint, const std::string& text) {
  MutexLock guard(lock_);
  if (messagesFingerprint != fingerprint_) {
    fingerprint_ = messagesFingerprint;
    shown_.clear();
  }
  return shown_.insert(text).second;
}

Problems ShownWarnings::Unreported(uint64_t messagesFingerprint, const Problems& problems) {
  Problems fresh;
  for (const Problem& problem : problems) {
    bool repeated = false;
    for (const Problem& earlier : fresh) repeated = repeated || earlier.text == problem.text;
    if (!repeated && FirstShowing(messagesFingerprint, problem.text)) fresh.push_back(problem);
  }
  return fresh;
}

PromptRequest ProblemRequest(const Problem& problem) {
  PromptRequest request;
  request.text = problem.text;
  request.caption = problem.caption;
  request.buttons = PromptButtons::Ok;
  switch (problem.look) {
    case ProblemLook::Plain:
      break;
    case ProblemLook::Picture:
      request.icon = PromptIcon::Warning;
      request.owner = PromptOwner::MainWindow;
      break;
    case ProblemLook::PictureFatal:
      request.icon = PromptIcon::Stop;
      request.owner = PromptOwner::ActiveWindow;
      break;
    case ProblemLook::PictureMemory:
      request.icon = PromptIcon::Stop;
      request.owner = PromptOwner::MainWindow;
      break;
  }
  request.row = problem.row;
  request.file = problem.file;
  return request;
}

void ShowProblems(UserPrompt* prompt, const Problems& problems) {
  if (prompt == nullptr || problems.empty()) return;
  WarningBatch batch(prompt, nullptr, 0);
  for (const Problem& problem : problems) batch.Ask(ProblemRequest(problem));
}

WarningBatch::WarningBatch(UserPrompt* target, ShownWarnings* shown, uint64_t messagesFingerprint)
    : target_(target), shown_(shown), fingerprint_(messagesFingerprint) {}

WarningBatch::~WarningBatch() { Flush(); }

PromptAnswer WarningBatch::Ask(const PromptRequest& request) {
  if (request.buttons != PromptButtons::Ok) {
    return target_ != nullptr ? target_->Ask(request) : PromptAnswer::No;
  }
  for (const PromptRequest& earlier : gathered_) {
    if (earlier.text == request.text) return PromptAnswer::Ok;
  }
  gathered_.push_back(request);
  return PromptAnswer::Ok;
}

void WarningBatch::Flush() {
  std::vector<PromptRequest> gathered;
  gathered.swap(gathered_);
  PromptRequest box;
  const bool oneByOne = target_ != nullptr && target_->TakesMessagesOneByOne();
  for (const PromptRequest& request : gathered) {
    if (shown_ != nullptr && !shown_->FirstShowing(fingerprint_, request.text)) continue;
    if (oneByOne) {
      target_->Ask(request);
    } else if (box.text.empty()) {
      box = request;
    } else {
      box.text += "\n" + request.text;
    }
  }
  if (!box.text.empty() && target_ != nullptr) target_->Ask(box);
}

ProblemReport ReportTo(UserPrompt* prompt) {
  if (prompt == nullptr) return {};
  return [prompt](const Problems& problems) { ShowProblems(prompt, problems); };
}

}  // namespace vellumor
