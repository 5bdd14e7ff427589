// BoardSet: every matching board on one backend, each at its place in the sign.
//
// Where HidDevice holds one board (the first match, the next taking over when it goes), a
// BoardSet holds all of them at once, for a sign that mirrors one picture on every board or
// spans one picture across the boards side by side. Each board has a stable key (BoardKey.h: its
// serial number where it reports one, else its port) and a place: the boards the settings'
// order names (by either key) first, in that order, then every other board in the backend's
// enumeration order as it is first seen. A place, once given, stays for the life of the set: a
// board that goes leaves its place empty (dark) and the others keep theirs; when it comes back
// (a board known by its serial number on any port) it takes the same place again.
//
// Frames: WriteFrame writes each place its reports from the calling thread (the player's), in
// one loop over the boards, report by report, with writes that never wait (HidHandle::TryWrite),
// so every board has a frame within microseconds of the first and no thread has to be woken
// for it. A board whose write would wait (its buffer is full: it stopped reading) hands the
// rest of that frame to its own writer thread, which waits for it alone; until that writer is
// done the board's frames are dropped, and it never holds the others back (each board has its
// own lock and wake-up, so no writer waits for another's). A board whose every write is a
// transfer the system waits for (a USB board through hidraw) gets each frame through its writer
// thread, the writers of all the boards released at once. A write that fails closes that
// board; Refresh (the watch thread every kWatchInterval, or a caller) opens it again once it is
// back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/BoardsSettings.h"
#include "device/HidBackend.h"
#include "platform/Mutex.h"

namespace vellumor {

struct BoardPlace {
  std::string key;  // the board's key; the order's entry for a place no board has taken yet
  int place = 0;    // 0 = the first (leftmost) board
  bool connected = false;
};

// One frame for one board: its reports in the order they are written.
using BoardReports = std::vector<std::vector<uint8_t>>;

struct BoardSetOptions {
  // Write frames from the caller's thread where a board's handle can write without waiting;
  // false hands every frame to the boards' writer threads (to measure what the direct writes
  // gain).
  bool directWrites = true;
};

class BoardSet {
 public:
  static constexpr std::chrono::milliseconds kWatchInterval{100};

  BoardSet(std::unique_ptr<HidBackend> backend, BoardsSettings settings, uint16_t vendorId,
           uint16_t productId, BoardSetOptions options = {});
  ~BoardSet();  // stops watching and every writer

  BoardSet(const BoardSet&) = delete;
  BoardSet& operator=(const BoardSet&) = delete;

  BoardMode Mode() const { return settings_.mode; }

  // Closes boards that are gone and opens every matching board not yet open, giving new keys
  // their places. Never waits for a writer.
  void Refresh() EXCLUDES(lock_);

  // Refresh every kWatchInterval on a thread of its own, until StopWatching or the destructor.
  void StartWatching() EXCLUDES(watchLock_);
  void StopWatching() EXCLUDES(watchLock_);

  // How many places the sign has: every key of the order and every board seen since.
  int Places() const EXCLUDES(lock_);

  // Every place, first place first, with whether its board is connected now.
  std::vector<BoardPlace> Boards() const EXCLUDES(lock_);

  // `frames[p]` goes to the board at place p (places beyond the list get nothing). Returns once
  // every board has its frame or has handed it to its writer; never waits for a board.
  void WriteFrame(const std::vector<BoardReports>& frames) EXCLUDES(lock_);
  // The same frame to every board.
  void WriteToAll(const BoardReports& frame) EXCLUDES(lock_);

  // Frames dropped at `place` because its board was still busy or not connected.
  uint64_t Dropped(int place) const EXCLUDES(lock_);

  // Waits until no writer (or, with a place, that place's writer) has a frame in hand (tests and
  // benchmarks); false on timeout.
  bool WaitIdle(std::chrono::milliseconds timeout, int place = -1) EXCLUDES(lock_);

 private:
  struct Board;
  struct Direct;

  // Writes frameOf(p) to the first `count` places, as WriteFrame says.
  template <typename FrameOf>
  void Deliver(size_t count, FrameOf frameOf) EXCLUDES(lock_, deliverLock_);
  // Gives the board's writer the frame from report `from` on, or counts it dropped when the
  // writer is busy or the board gone.
  static void Hand(Board& board, const BoardReports& frame, size_t from);
  std::vector<Board*> Snapshot() const EXCLUDES(lock_);
  void WriterLoop(Board* board);
  void WatchLoop();

  const std::unique_ptr<HidBackend> backend_;  // used only by Refresh, one at a time
  const BoardsSettings settings_;
  const uint16_t vendorId_;
  const uint16_t productId_;
  const BoardSetOptions options_;

  // One Deliver at a time (taken before lock_), with the lists it reuses for every frame.
  Mutex deliverLock_;
  std::vector<Board*> delivering_ GUARDED_BY(deliverLock_);
  std::vector<Direct> direct_ GUARDED_BY(deliverLock_);

  // Guards the list of places; each board's frame and state have a lock of their own, so the
  // writers never wait for one another.
  mutable Mutex lock_;
  std::vector<std::unique_ptr<Board>> boards_ GUARDED_BY(lock_);  // by place; only grows
  Mutex refreshLock_;  // one Refresh at a time; taken before lock_

  Mutex watchLock_;
  std::condition_variable_any watchWake_;
  std::thread watcher_ GUARDED_BY(watchLock_);
  bool watching_ GUARDED_BY(watchLock_) = false;
};

// The boards the backend lists now, without opening any, at the places a BoardSet would give
// them (the listed keys first, present or not; the others in enumeration order). What single
// mode shows, so the keys can be found before choosing another mode.
std::vector<BoardPlace> ListBoards(HidBackend& backend, const BoardsSettings& settings);

// What the control layer lists: the set's places, or, without a set (single mode), ListBoards
// on a backend of its own made for each call.
std::function<std::vector<BoardPlace>()> BoardLister(BoardSet* boards, BoardsSettings settings);

// The boards for mirror and span, on this process's backend (CreateHidBackend), already looked
// for once and then watched; null for single, where HidDevice plays alone as ever.
std::unique_ptr<BoardSet> OpenBoardSet(const BoardsSettings& settings);

}  // namespace vellumor
