#include "device/BoardSet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "device/BoardKey.h"
#include "device/HidDevice.h"
#include "model/BoardModel.h"

namespace vellumor {

struct BoardSet::Board {
  // Who holds the place, for Refresh only: the order's entry until a board is first seen here,
  // then the keys of the board last opened here and its path.
  std::string orderKey;
  bool seen = false;
  BoardIdentity identity;

  Mutex slotLock;
  std::string key GUARDED_BY(slotLock);  // what Boards() shows: the identity's key once seen
  // A frame was handed out or the set ends (for the writer); the writer finished one (for
  // WaitIdle).
  std::condition_variable_any wake;
  bool connected GUARDED_BY(slotLock) = false;
  bool hasFrame GUARDED_BY(slotLock) = false;  // `pending` waits for the writer
  bool busy GUARDED_BY(slotLock) = false;      // the writer is writing a frame
  bool ending GUARDED_BY(slotLock) = false;
  uint64_t dropped GUARDED_BY(slotLock) = 0;
  BoardReports pending GUARDED_BY(slotLock);
  // The writer's own copy, so a frame handed out meanwhile never touches the one being
  // written. Only the writer touches it.
  BoardReports inHand;
  // Held by the writer for a whole frame and by Refresh to test or replace the handle; the
  // writer never holds slotLock while it writes.
  Mutex handleLock;
  std::unique_ptr<HidHandle> handle GUARDED_BY(handleLock);
  std::thread writer;

  bool Idle() const REQUIRES(slotLock) { return !busy && !hasFrame; }
  bool Connected() EXCLUDES(slotLock) {
    MutexLock guard(slotLock);
    return connected;
  }
  void SetKey(const std::string& value) EXCLUDES(slotLock) {
    MutexLock guard(slotLock);
    key = value;
  }
  // Whether the board `board` is the one of this place: an unseen place answers to its order
  // entry by either key; one seen with a serial number to that serial (or, while another board
  // shares it, to the same port), one seen without to its port.
  bool Holds(const BoardIdentity& board) const {
    if (!seen) return board.Answers(orderKey);
    if (!identity.serial.empty()) {
      return identity.serial == board.serial ||
             (board.serial.empty() && identity.port == board.port);
    }
    return identity.port == board.port;
  }
  void SetConnected(bool value) EXCLUDES(slotLock) {
    MutexLock guard(slotLock);
    connected = value;
  }
};

BoardSet::BoardSet(std::unique_ptr<HidBackend> backend, BoardsSettings settings, uint16_t vendorId,
                   uint16_t productId, BoardSetOptions options)
    : backend_(std::move(backend)),
      settings_(std::move(settings)),
      vendorId_(vendorId),
      productId_(productId),
      options_(options) {
  // The listed boards hold their places from the start, present or not.
  MutexLock guard(lock_);
  for (const std::string& key : settings_.order) {
    const bool listed = std::any_of(boards_.begin(), boards_.end(),
                                    [&key](const auto& board) { return board->orderKey == key; });
    if (key.empty() || listed) continue;
    auto board = std::make_unique<Board>();
    board->orderKey = key;
    board->SetKey(key);
    board->writer = std::thread(&BoardSet::WriterLoop, this, board.get());
    boards_.push_back(std::move(board));
  }
}

BoardSet::~BoardSet() {
  StopWatching();
  // The list only grows in Refresh, and none runs once watching stopped and the owner is
  // destroying the set.
  for (Board* board : Snapshot()) {
    {
      MutexLock guard(board->slotLock);
      board->ending = true;
    }
    board->wake.notify_all();
    board->writer.join();
  }
}

std::vector<BoardSet::Board*> BoardSet::Snapshot() const {
  MutexLock guard(lock_);
  std::vector<Board*> boards;
  for (const auto& board : boards_) boards.push_back(board.get());
  return boards;
}

void BoardSet::Refresh() {
  MutexLock refresh(refreshLock_);
  std::vector<Board*> boards = Snapshot();
  // A board that is gone is closed. One whose writer holds it is writing and finds out itself.
  for (Board* board : boards) {
    if (!board->handleLock.try_lock()) continue;
    const bool gone = board->handle && !board->handle->IsAlive();
    if (gone) board->handle.reset();
    const bool open = board->handle != nullptr;
    board->handleLock.unlock();
    board->SetConnected(open);
  }
  for (const BoardIdentity& present : IdentifyBoards(*backend_, vendorId_, productId_)) {
    const auto known = std::find_if(boards.begin(), boards.end(), [&present](const Board* board) {
      return board->Holds(present);
    });
    if (known != boards.end() && (*known)->Connected()) continue;
    // A path open at one place is never opened for a second (a board whose key changed since,
    // as when its serial number stopped being shared).
    const bool held = std::any_of(boards.begin(), boards.end(), [&present](Board* board) {
      return board->seen && board->identity.path == present.path && board->Connected();
    });
    if (held) continue;
    std::unique_ptr<HidHandle> handle = backend_->OpenPath(present.path);
    if (!handle) continue;
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t version = 0;
    if (!handle->GetAttributes(vendor, product, version) || vendor != vendorId_ ||
        product != productId_) {
      continue;
    }
    Board* board = known != boards.end() ? *known : nullptr;
    if (board == nullptr) {
      auto added = std::make_unique<Board>();
      board = added.get();
      boards.push_back(board);
      board->writer = std::thread(&BoardSet::WriterLoop, this, board);
      MutexLock guard(lock_);
      boards_.push_back(std::move(added));
    }
    board->seen = true;
    board->identity = present;
    board->SetKey(present.Key());
    {
      MutexLock handleGuard(board->handleLock);
      board->handle = std::move(handle);
    }
    board->SetConnected(true);
  }
}

void BoardSet::StartWatching() {
  MutexLock guard(watchLock_);
  if (watching_) return;
  watching_ = true;
  watcher_ = std::thread(&BoardSet::WatchLoop, this);
}

void BoardSet::StopWatching() {
  std::thread watcher;
  {
    MutexLock guard(watchLock_);
    watching_ = false;
    watcher = std::move(watcher_);
  }
  watchWake_.notify_all();
  if (watcher.joinable()) watcher.join();
}

void BoardSet::WatchLoop() {
  MutexLock guard(watchLock_);
  while (watching_) {
    guard.unlock();
    Refresh();
    guard.lock();
    watchWake_.wait_for(guard, kWatchInterval,
                        [this]() NO_THREAD_SAFETY_ANALYSIS { return !watching_; });
  }
}

int BoardSet::Places() const {
  MutexLock guard(lock_);
  return static_cast<int>(boards_.size());
}

std::vector<BoardPlace> BoardSet::Boards() const {
  std::vector<BoardPlace> places;
  for (Board* board : Snapshot()) {
    MutexLock guard(board->slotLock);
    places.push_back({board->key, static_cast<int>(places.size()), board->connected});
  }
  return places;
}

void BoardSet::Hand(Board& board, const BoardReports& frame, size_t from) {
  {
    MutexLock guard(board.slotLock);
    if (!board.connected || !board.Idle()) {
      ++board.dropped;
      return;
    }
    // assign keeps the capacity of earlier frames: nothing is allocated once the first went.
    const size_t count = from < frame.size() ? frame.size() - from : 0;
    board.pending.resize(count);
    for (size_t i = 0; i < count; ++i)
      board.pending[i].assign(frame[from + i].begin(), frame[from + i].end());
    board.hasFrame = true;
  }
  board.wake.notify_all();
}

// A board written from the delivering thread, while its handle lock is held.
struct BoardSet::Direct {
  enum class State { Writing, Handed, Failed };
  Board* board = nullptr;
  const BoardReports* frame = nullptr;
  State state = State::Writing;
  size_t from = 0;  // Handed: the first report its writer is to send
};

// The analysis cannot follow one lock per board taken in a loop: every handle lock taken here is
// released before it returns, and the handles are touched only while it is held.
template <typename FrameOf>
void BoardSet::Deliver(size_t count, FrameOf frameOf) NO_THREAD_SAFETY_ANALYSIS {
  MutexLock delivering(deliverLock_);
  {
    MutexLock guard(lock_);
    delivering_.clear();  // keeps its capacity: no allocation once the places are known
    for (const auto& board : boards_) delivering_.push_back(board.get());
  }
  count = std::min(count, delivering_.size());
  direct_.clear();
  for (size_t place = 0; place < count; ++place) {
    Board& board = *delivering_[place];
    const BoardReports& frame = frameOf(place);
    {
      MutexLock guard(board.slotLock);
      if (!board.connected || !board.Idle()) {
        ++board.dropped;  // still busy with an earlier frame, or gone
        continue;
      }
    }
    // The writer is idle, so only Refresh may hold the handle, for a moment: then the writer,
    // which may wait for it, takes the frame.
    if (!options_.directWrites || !board.handleLock.try_lock()) {
      Hand(board, frame, 0);
      continue;
    }
    direct_.push_back({&board, &frame});
  }
  // Every board's first report, then every board's second, and so on, each write one that never
  // waits: the boards' last reports, which complete the frame, go out one right after the other
  // and no thread has to be woken for them. A board that cannot take a report at once (its
  // buffer is full: it stopped reading) hands the rest to its writer, which waits for it alone.
  size_t reports = 0;
  for (const Direct& direct : direct_) reports = std::max(reports, direct.frame->size());
  for (size_t r = 0; r < reports; ++r) {
    for (Direct& direct : direct_) {
      if (direct.state != Direct::State::Writing || r >= direct.frame->size()) continue;
      HidHandle* handle = direct.board->handle.get();
      if (handle == nullptr) {
        direct.state = Direct::State::Failed;
        continue;
      }
      const std::vector<uint8_t>& report = (*direct.frame)[r];
      switch (handle->TryWrite(report.data(), report.size())) {
        case HidHandle::Attempt::Sent:
          break;
        case HidHandle::Attempt::Kept:  // the writer sends what was kept, then the rest
          direct.state = Direct::State::Handed;
          direct.from = r + 1;
          break;
        case HidHandle::Attempt::Unsupported:
          direct.state = Direct::State::Handed;
          direct.from = r;
          break;
        case HidHandle::Attempt::Failed:
          direct.state = Direct::State::Failed;
          break;
      }
    }
  }
  for (Direct& direct : direct_) {
    Board& board = *direct.board;
    // The rest of a frame whose report was lost would only misplace rows.
    if (direct.state == Direct::State::Failed) board.handle.reset();
    board.handleLock.unlock();
    if (direct.state == Direct::State::Failed) {
      board.SetConnected(false);
    } else if (direct.state == Direct::State::Handed) {
      Hand(board, *direct.frame, direct.from);
    }
  }
}

void BoardSet::WriteFrame(const std::vector<BoardReports>& frames) {
  Deliver(frames.size(), [&frames](size_t place) -> const BoardReports& { return frames[place]; });
}

void BoardSet::WriteToAll(const BoardReports& frame) {
  Deliver(SIZE_MAX, [&frame](size_t) -> const BoardReports& { return frame; });
}

uint64_t BoardSet::Dropped(int place) const {
  const std::vector<Board*> boards = Snapshot();
  if (place < 0 || static_cast<size_t>(place) >= boards.size()) return 0;
  Board& board = *boards[static_cast<size_t>(place)];
  MutexLock guard(board.slotLock);
  return board.dropped;
}

bool BoardSet::WaitIdle(std::chrono::milliseconds timeout, int place) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::vector<Board*> boards = Snapshot();
  for (size_t i = 0; i < boards.size(); ++i) {
    if (place >= 0 && static_cast<size_t>(place) != i) continue;
    Board& board = *boards[i];
    MutexLock guard(board.slotLock);
    if (!board.wake.wait_until(guard, deadline,
                               [&board]() NO_THREAD_SAFETY_ANALYSIS { return board.Idle(); })) {
      return false;
    }
  }
  return true;
}

void BoardSet::WriterLoop(Board* board) {
  MutexLock guard(board->slotLock);
  for (;;) {
    board->wake.wait(
        guard, [board]() NO_THREAD_SAFETY_ANALYSIS { return board->ending || board->hasFrame; });
    if (board->ending) return;
    std::swap(board->pending, board->inHand);
    board->hasFrame = false;
    board->busy = true;
    guard.unlock();
    bool failed = false;
    {
      MutexLock handleGuard(board->handleLock);
      // What a direct write kept goes first, then the rest of the frame.
      bool ok = board->handle && board->handle->Flush();
      for (size_t i = 0; ok && i < board->inHand.size(); ++i)
        ok = board->handle->Write(board->inHand[i].data(), board->inHand[i].size());
      if (!ok) {
        // The rest of a frame whose report was lost would only misplace rows.
        board->handle.reset();
        failed = true;
      }
    }
    guard.lock();
    if (failed) board->connected = false;
    board->busy = false;
    board->wake.notify_all();
  }
}

std::vector<BoardPlace> ListBoards(HidBackend& backend, const BoardsSettings& settings) {
  const std::vector<BoardIdentity> present =
      IdentifyBoards(backend, kStandardBoard.vendorId, kStandardBoard.productId);
  std::vector<bool> placed(present.size(), false);
  std::vector<BoardPlace> places;
  for (size_t i = 0; i < settings.order.size(); ++i) {
    const std::string& key = settings.order[i];
    const auto earlier = settings.order.begin() + static_cast<std::ptrdiff_t>(i);
    if (key.empty() || std::find(settings.order.begin(), earlier, key) != earlier) continue;
    const int place = static_cast<int>(places.size());
    size_t found = 0;
    while (found < present.size() && (placed[found] || !present[found].Answers(key))) ++found;
    if (found == present.size()) {
      places.push_back({key, place, false});
    } else {
      placed[found] = true;
      places.push_back({present[found].Key(), place, true});
    }
  }
  for (size_t i = 0; i < present.size(); ++i) {
    if (!placed[i]) places.push_back({present[i].Key(), static_cast<int>(places.size()), true});
  }
  return places;
}

std::function<std::vector<BoardPlace>()> BoardLister(BoardSet* boards, BoardsSettings settings) {
  if (boards != nullptr) return [boards] { return boards->Boards(); };
  return [settings = std::move(settings)] {
    const std::unique_ptr<HidBackend> backend = CreateHidBackend();
    return ListBoards(*backend, settings);
  };
}

std::unique_ptr<BoardSet> OpenBoardSet(const BoardsSettings& settings) {
  if (settings.mode == BoardMode::Single) return nullptr;
  auto boards = std::make_unique<BoardSet>(CreateHidBackend(), settings, kStandardBoard.vendorId,
                                           kStandardBoard.productId);
  // The places must be known before the first messages are compiled for the sign's width.
  boards->Refresh();
  boards->StartWatching();
  return boards;
}

}  // namespace vellumor
