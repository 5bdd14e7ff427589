#include "device/BoardSet.h"

#include <algorithm>
#include <cstddef>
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
                   uint16_t productId)
    : backend_(std::move(backend)),
      settings_(std::move(settings)),
      vendorId_(vendorId),
      productId_(productId) {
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

void BoardSet::Hand(Board& board, const BoardReports& frame) {
  {
    MutexLock guard(board.slotLock);
    if (!board.connected || !board.Idle()) {
      ++board.dropped;
      return;
    }
    // assign keeps the capacity of earlier frames: nothing is allocated once the first went.
    board.pending.resize(frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
      board.pending[i].assign(frame[i].begin(), frame[i].end());
    board.hasFrame = true;
  }
  board.wake.notify_all();
}

void BoardSet::WriteFrame(const std::vector<BoardReports>& frames) {
  const std::vector<Board*> boards = Snapshot();
  const size_t count = std::min(frames.size(), boards.size());
  for (size_t place = 0; place < count; ++place) Hand(*boards[place], frames[place]);
}

void BoardSet::WriteToAll(const BoardReports& frame) {
  for (Board* board : Snapshot()) Hand(*board, frame);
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
      for (const std::vector<uint8_t>& report : board->inHand) {
        if (!board->handle || !board->handle->Write(report.data(), report.size())) {
          // The rest of a frame whose report was lost would only misplace rows.
          board->handle.reset();
          failed = true;
          break;
        }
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
