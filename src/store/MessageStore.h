// MessageStore: the one in-memory copy of everything the user edits.
//
// Holds up to eight messages in rows 1..count without gaps (rows above count are all-zero
// records), the brightness level, the roll speed table and the three brightness codes. It fills
// itself from LED.ini when constructed (Load) and writes the message section back on every save
// (Save), copying attached media into Resource/. It keeps no view state: what the editor has
// selected is the editor's (ui/RowSelection.h), which follows the list through the list's
// observers (AddListObserver), whichever way in changed it.
//
// Rows are numbered 1..8 and picture slots 1..12 in every operation. Operations return at once,
// never show a message, and answer out-of-range arguments with the documented result (-1 or 0)
// or by doing nothing.
//
// Threads: every operation except Save, Snapshot, SavedSnapshot and the text accessors is
// called on the GUI thread only. A save may run on another thread (the apply worker's), which
// rewrites record paths and picture counts, and the player thread reads voice paths (through
// Voices()). The store lock guards the records, count, bitmapCount and brightnessLevel (the
// fields say so, and clang's thread-safety analysis checks it): every operation takes it to read
// or change them, on the GUI thread too, so a save or a player start (Snapshot) copies them out
// whole and a save's write-back never meets an edit halfway. It is never held while waiting for
// the user or copying a file.
//
// The store never starts the player: "save, then play" is the apply worker's (core/ApplyWorker.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/MessageRecord.h"
#include "model/PlaybackSnapshot.h"
#include "platform/Mutex.h"
#include "platform/Problem.h"
#include "store/MediaCopy.h"

namespace vellumor {

// What one save came to, for those who report it (the control events, the headless log).
struct SaveOutcome {
  enum class Result {
    Saved,       // LED.ini and Resource hold the messages (notCopied names the files left out)
    Refused,     // the staging folder TempResource is in the way: nothing was written
    NotWritten,  // a file or folder could not be written (a read-only folder, a full disk)
    Skipped,     // the save was called off before it began (a later Send saves instead)
  };
  struct Problem {
    std::string file;    // the path as the message holds it
    std::string reason;  // in words
  };
  Result result = Result::Saved;
  uint64_t run = 0;  // the apply run's number (1, 2, ... in the order of Apply); 0 outside a run
  int messages = 0;  // how many messages the save wrote
  std::string file;  // Refused, NotWritten: the file or folder that could not be written
  std::string reason;
  std::vector<Problem> notCopied;  // Saved: media files the save could not open or copy
  int copied = 0;                  // media files copied into Resource
  int unchanged = 0;  // media files Resource already held with the same bytes, left as they were
  // What the user is told of this save, in order (those told already for the same messages left
  // out): the texts of the window's "Warning" box, each with its row and file.
  Problems problems;
};

// What one change of the list of messages did, as the list's observers hear it.
struct ListChange {
  enum class Kind {
    Added,    // a message was appended at `row` (the new count)
    Removed,  // the message of `row` was taken out; the later ones moved up a row
    Swapped,  // the messages of `row` and `other` traded places (the one of `row` was moved)
  };
  Kind kind = Kind::Added;
  int row = 0;
  int other = 0;  // Swapped only
  int count = 0;  // the count after the change
};

// Which character field of a record a text accessor means.
enum class RecordText {
  Content,           // content: the TEXT message's text or the BITMAP message's name (255)
  VoiceFile,         // a TEXT message's voiceFile (259)
  PictureFile,       // pictures[slot - 1].pictureFile (259)
  PictureVoiceFile,  // pictures[slot - 1].voiceFile (259)
};

class MessageStore {
 public:
  // Sets the defaults and then reads `programFolder`/LED.ini (Load). `report` hears the problems
  // of every save (those SaveOutcome::problems holds) and of RecoverStaging, for the shell to
  // tell the user; it may be empty (nothing is told).
  MessageStore(std::string programFolder, ProblemReport report);
  virtual ~MessageStore();

  MessageStore(const MessageStore&) = delete;
  MessageStore& operator=(const MessageStore&) = delete;

  const std::string& ProgramFolder() const { return programFolder_; }

  // Message list. The new row, or -1 when refused (store full, bad type).
  int AppendMessage(const MessageRecord& record) EXCLUDES(storeLock_);
  int AddMessage(int type) EXCLUDES(storeLock_);
  int RemoveMessage(int row) EXCLUDES(storeLock_);  // row, or -1 when count is 0 or row > count

  int GetType(int row) const
      EXCLUDES(storeLock_);  // 1..8, no check against count: NONE for an empty slot
  int GetRollDirection(int row) const
      EXCLUDES(storeLock_);  // RollDirection, or -1 for an invalid row
  void SetRollDirection(int row, int choice)
      EXCLUDES(storeLock_);                        // choice 1..5 = UP, DOWN, LEFT, RIGHT, STABLE
  int GetRay(int row) const EXCLUDES(storeLock_);  // 0 or 1, or -1 for an invalid row
  void ToggleRay(int row) EXCLUDES(storeLock_);
  int GetRollSpeedStep(int row) const
      EXCLUDES(storeLock_);  // 1..8, or -1 (invalid row or speed not in the table)
  void SetRollSpeedStep(int row, int step) EXCLUDES(storeLock_);
  int GetBrightnessLevel() const EXCLUDES(storeLock_);
  void CycleBrightness() EXCLUDES(storeLock_);  // low, middle, high, low ...
  // Trades the messages of rows `row` and `other` (both 1..count and different; anything else is
  // refused and changes nothing). True when they were swapped.
  bool SwapRows(int row, int other) EXCLUDES(storeLock_);

  // The list's observers hear every add, removal and swap (Reload's included), on the thread that
  // made it (the GUI thread), once it is done and with no lock held; a refused operation tells
  // nothing. An observer must neither change the list nor add or remove an observer while it is
  // told. AddListObserver returns the number RemoveListObserver takes. GUI thread only.
  int AddListObserver(std::function<void(const ListChange&)> observer);
  void RemoveListObserver(int id);

  // What a Send does to the records before they are saved: every message gets the brightness
  // code of the current level, and a BITMAP message's picture count is left for the save to
  // number afresh.
  void PrepareSend() EXCLUDES(storeLock_);

  // Settings file (LED.ini) with the media staging and commit. Save writes LED.ini once,
  // completely, through a temporary file renamed over it, after every copy into TempResource is
  // made and before the staged files are moved into Resource; whatever fails, LED.ini is either
  // the old file or the new one. When LED.ini cannot be written, nothing is committed: the
  // staging folder is discarded, Resource stays exactly as it was, the records keep their paths
  // and the user is told which file could not be written and why.
  //
  // Save may run on any thread; its problems are gathered and handed over together when the
  // save ends (SaveOutcome::problems, and the report given to the constructor; one already handed
  // over for the same messages is left out), with no lock held. It writes what the store held when
  // it began (copied under the store lock) and, once LED.ini holds it, writes back a new
  // "Resource\..." path only into a field the editor has not changed meanwhile; pictureCount and
  // pictureIndex are written back while the row still holds a BITMAP message. Media files are read
  // only when they are regular files (a folder, a device or a pipe "Can not open"); one above 100
  // MB is copied after a warning. A line break inside a text is written as a space.
  //
  // Load reads what the rules allow. When the file held rows it could not read (a total out of
  // range, a type in another letter case) or was in another form (UTF-16, CR line ends), the
  // first save afterwards first keeps the old file as LED.ini.bak and says so, once. Negative
  // roll speeds read as 0.
  //
  // Save returns true when LED.ini and Resource hold the messages; false when nothing was
  // saved (or the staged copies could not all be committed); `outcome`, when given, says which
  // file failed and why, and which media files were left out. One save runs at a time: a save
  // that starts while another works on the files waits for it, and when `calledOff` then says
  // true it saves nothing (the outcome says Skipped).
  void Load() EXCLUDES(storeLock_);
  bool Save(SaveOutcome* outcome = nullptr, const std::function<bool()>& calledOff = {})
      EXCLUDES(storeLock_, saveLock_);

  // Reads LED.ini again in place of the messages held, and never writes it. When the file cannot
  // be read (missing, unreadable, not a regular file: a pipe is never waited for) or holds
  // nothing but blanks, the messages stay as they are, and false is returned with `why` in words.
  bool Reload(std::string& why) EXCLUDES(storeLock_);

  // What LED.ini and Resource hold: the messages of the last successful save (or of the load
  // when none was saved since), each picture numbered as a save would number it, by whether its
  // file can be opened now, and every message at the current brightness code.
  PlaybackSnapshot SavedSnapshot() const EXCLUDES(storeLock_);

  // Called once at start-up, after the single-instance check: a TempResource folder left by a
  // run that ended in the middle of a save is committed when LED.ini names its files, discarded
  // otherwise, and removed, without following links; the temporary of a settings write that
  // never reached its rename (LED.ini.new, a regular file) is removed. Returns 1 when nothing
  // is left behind; 0 when the folder remains, with the problem (which folder and why) in
  // `problems` when given and handed to the report.
  int RecoverStaging(Problems* problems = nullptr);

  // Text of a record field, read or written whole under the store lock. Writes are cut to the
  // field's limit (255 for Content, 259 for paths); an invalid row or slot reads as empty and
  // writes nothing. Rows 1..8, slots 1..12 (ignored for Content and VoiceFile).
  std::string ReadText(int row, RecordText field, int slot = 0) const EXCLUDES(storeLock_);
  void WriteText(int row, RecordText field, int slot, std::string_view text) EXCLUDES(storeLock_);

  // The count, the records (row 1 first) and the roll speed table, copied out whole under the
  // store lock.
  PlaybackSnapshot Snapshot() const EXCLUDES(storeLock_);
  // The voice paths of the records, each copied out under the store lock when asked for; lives
  // as long as the store.
  const VoiceSource& Voices() const;

  int Count() const EXCLUDES(storeLock_) {
    MutexLock lock(storeLock_);
    return count;
  }
  int BitmapCount() const EXCLUDES(storeLock_) {
    MutexLock lock(storeLock_);
    return bitmapCount;
  }
  // The records themselves, unlocked: for tests only, which look at them while no save goes. The
  // program reads them through the operations above, ReadText and Snapshot.
  const MessageRecord (&Records() const)[kMaxMessages] NO_THREAD_SAFETY_ANALYSIS { return records; }
  const int32_t (&RollSpeeds() const)[kRollSpeedSteps] { return rollSpeeds; }
  // The brightness codes of the levels low, middle and high, as the settings give them.
  // Each is one byte read as signed, -128..127.
  int32_t LowBrightness() const { return lowBrightness; }
  int32_t MiddleBrightness() const { return middleBrightness; }
  int32_t HighBrightness() const { return highBrightness; }

  // Replaces row 1..count with `record` whole, under the store lock (the bitmap count follows
  // its type); other rows are refused. For tests that need a record as an earlier run left it.
  void SetRecord(int row, const MessageRecord& record) EXCLUDES(storeLock_);

 private:
  class StoreVoices;

  // The store lock (storeLock_ below) guards these. The GUI thread is their only writer but for
  // a save's write-back of paths, pictureCount and pictureIndex; it takes the lock to write and,
  // since the annotations cannot tell threads apart, to read as well.
  int32_t count GUARDED_BY(storeLock_) = 0;
  int32_t bitmapCount GUARDED_BY(storeLock_) = 0;
  MessageRecord records[kMaxMessages] GUARDED_BY(storeLock_) = {};
  int32_t brightnessLevel GUARDED_BY(storeLock_) = 0;

  // GUI thread only.
  std::vector<std::pair<int, std::function<void(const ListChange&)>>> listObservers_;
  int lastObserverId_ = 0;
  void TellObservers(const ListChange& change) const;

  // Set by Load while the store is built and only read afterwards, by any thread.
  int32_t rollSpeeds[kRollSpeedSteps] = {800, 700, 600, 500, 400, 300, 200, 100};
  int32_t lowBrightness = 0;
  int32_t middleBrightness = 1;
  int32_t highBrightness = 2;
  std::unique_ptr<StoreVoices> voices_;

  struct MediaItem;
  struct SaveWork;

  bool IsValidRow(int row) const REQUIRES(storeLock_);
  int32_t BrightnessCodeOf(int level) const;
  void Report(const Problems& problems) const;
  void LoadTuning(const class IniFile& ini);
  // Appends the rows the file holds; returns why rows were left unread, or "" when none were.
  std::string LoadMessages(const class IniFile& ini);
  void WriteRowKeys(SaveWork& work, const MessageRecord& record, int row) REQUIRES(saveLock_);
  static void ClearTextKeys(class IniFile& ini, int row);
  static void ClearPictureKeys(class IniFile& ini, int row);
  void MediaStep(SaveWork& work, const MessageRecord& saved, const MediaItem& item,
                 int32_t& pictureCount) REQUIRES(saveLock_) EXCLUDES(storeLock_);
  void ApplyWriteBacks(const SaveWork& work);
  SaveOutcome::Result SaveLocked(std::unique_ptr<SaveWork>& work, SaveOutcome& outcome)
      REQUIRES(saveLock_) EXCLUDES(storeLock_);
  SaveOutcome::Result SaveOnce(const std::function<bool()>& stopped, SaveOutcome& outcome)
      EXCLUDES(storeLock_, saveLock_);
  void LoadFrom(const class IniFile& ini) EXCLUDES(storeLock_);
  bool CommitResources(SaveWork& work, const std::string& stagingFolder,
                       const std::string& resourceFolder) REQUIRES(saveLock_);
  // True when Resource/`name` (`final`) already holds the bytes of `source`.
  bool AlreadyInResource(const std::string& name, const std::string& source,
                         const std::string& final) REQUIRES(saveLock_);
  bool RecoverStagingFolder(const std::string& staging, std::string& why);

  std::string programFolder_;
  const ProblemReport report_;

  // Guards count, bitmapCount, records and brightnessLevel (above) and unreadSettings_, so that
  // a save and a player start can copy them out whole and the save's write-back never meets an
  // edit halfway.
  mutable Mutex storeLock_;
  std::string unreadSettings_ GUARDED_BY(storeLock_);  // why the load left rows unread, or ""
  // What LED.ini holds as the last save wrote it (or the load read it).
  int32_t savedCount_ GUARDED_BY(storeLock_) = 0;
  MessageRecord savedRecords_[kMaxMessages] GUARDED_BY(storeLock_) = {};
  // Held by a save for its work on the files, never while its problems are handed over, so that
  // two saves never meet in the staging folder.
  Mutex saveLock_;
  ShownWarnings shownWarnings_;  // the save problems already reported, per state of the messages
  // The copies this run committed into Resource, by file name: who their source and the copy
  // were then, so that a later save knows the same bytes without reading them (store/MediaCopy.h).
  struct KnownCopy {
    FileIdentity source;
    FileIdentity copy;
  };
  std::map<std::string, KnownCopy> knownCopies_ GUARDED_BY(saveLock_);
};

}  // namespace vellumor
