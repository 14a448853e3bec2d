/*
 * The Send Queue window's Delete and Re-Schedule commands change records in the future-send and
 * send-now queue files, with a SendQueueView standing for the list. Each command passes
 * CommonFrame, takes the queue busy word in BeginUpdateSq, and opens both files through
 * QueueFiles. It then walks the selected rows, finding each record by the row's kind and index and
 * checking its event number. Every path that takes the word ends in FinishCommand, which releases
 * the word, wakes waiters and re-enables the window. The first failure stops the walk and becomes
 * the reload question.
 */
#include "shell/send_queue_ops.h"

#include <ctime>

#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/scheduler_rules.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// FinishCommand appends this to a failure message; a Yes answer makes the command return 0.
constexpr const char* kReloadQuestion =
    "\n\nThe SendQueue may have been changed. If this is the case, you need to reload the "
    "SendQueue.\n\nWould you "
    "like to reload the SendQueue now?";

void Tell(SendQueueView& view, const char* text) {
  Prompt(view.Owner(), kSendQueueTitle, text, PromptButtons::kOk, PromptIcon::kNone);
}

void TitleWithCount(SendQueueView& view) {
  view.SetTitle(StrFormat("%s - %i Events", kSendQueueTitle, view.RowCount()));
}

// The queue files held open for one command, each made (empty) when missing.
struct QueueFiles {
  EventRecordFile fut;
  EventRecordFile now;
  int64_t fut_count = 0;
  int64_t now_count = 0;
  // The second Open is written first in the && so it runs even when the first fails. A negative
  // Count is taken as a failure. The counts are read once here, and the row index checks use them.
  bool Open() {
    bool ok = fut.Open(g_Paths.FutureSendQueue, EventRecordFile::Mode::kCreate);
    ok = now.Open(g_Paths.SendNowQueue, EventRecordFile::Mode::kCreate) && ok;
    if (!ok) return false;
    fut_count = fut.Count();
    now_count = now.Count();
    return fut_count >= 0 && now_count >= 0;
  }
};

std::string OpenFailure(const char* head) {
  return StrFormat("%s\nCould not open the %s and/or %s files:\n%sand/or\n%s", head, kFutureSendQueueName,
                   kSendNowQueueName, g_Paths.FutureSendQueue, g_Paths.SendNowQueue);
}

// The end of both commands: files closed by the caller, the word released, the window
// enabled again; after a failure the reload question. 0 when the user wants a reload.
int FinishCommand(SendQueueView& view, const std::string& failure) {
  // The word is released before any prompt, so the scheduler can use the queue while the failure
  // question waits for an answer.
  ReleaseBusyWord(SendQueueBusy);
  WakeBlockedWaits();  // a scheduler asleep over an empty send-now queue looks at it again
  TitleWithCount(view);
  view.EnableCommands(true);
  int result = 1;
  if (!failure.empty()) {
    int answer = Prompt(view.Owner(), kSendQueueTitle, failure + kReloadQuestion, PromptButtons::kYesNo,
                        PromptIcon::kQuestion);
    if (answer == kPromptYes) result = 0;
  }
  view.FocusList();
  return result;
}

// The common checks before a command; false when the command ends here (result 1).
bool CommonFrame(SendQueueView& view) {
  // Readiness is checked before the commands are disabled. Each later early return re-enables them
  // itself, because FinishCommand is not reached on these paths.
  if (!IsReadyForCommandSq(view)) return false;
  view.EnableCommands(false);
  if (view.RowCount() == 0) {
    Tell(view, "There are no Events in the Send Queue");
    view.EnableCommands(true);
    return false;
  }
  if (view.SelectedCount() == 0) {
    Tell(view, "Please make a selection");
    view.EnableCommands(true);
    return false;
  }
  return true;
}

void NowDos(uint16_t* time_word, uint16_t* date_word) {
  DosDateTimeOf(std::time(nullptr), time_word, date_word);
}

}  // namespace

std::string ScheduleText(uint16_t date_word, uint16_t time_word, int date_format, int time_format) {
  unsigned hour = DosTimeHour(time_word), minute = DosTimeMinute(time_word);
  std::string time_text;
  // Example: hour 0 shows as 12:MMam, hour 12 as 12:MMpm, and hour 13 as 01:MMpm. Any time_format
  // other than 1 gives 24-hour text.
  if (time_format == 1) {
    char letter = hour >= 12 ? 'p' : 'a';
    unsigned shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    time_text = StrFormat("%02u:%02u%cm", shown, minute, letter);
  } else {
    time_text = StrFormat("%02u:%02u", hour, minute);
  }
  return FormatDateText(DosDateYear(date_word), DosDateMonth(date_word), DosDateDay(date_word), date_format) + " " +
         time_text;
}

void BeginUpdateSq(SendQueueView& view) {
  view.SetWaitCursor(true);
  // The first title stays up while TakeBusyWord waits. The second appears only once the word is
  // held.
  view.SetTitle(StrFormat("%s - Updating Send Queue...", kSendQueueTitle));
  TakeBusyWord(SendQueueBusy, 20);
  view.SetTitle(StrFormat("%s - Reading Send Queue Data...", kSendQueueTitle));
  view.SetWaitCursor(false);
}

int IsReadyForCommandSq(SendQueueView& view) {
  const char* text = nullptr;
  // The pending check comes first, so when both words are 1 the updating message is shown.
  if (WindowWords(ShellWindow::kSendQueue).pending.load() == 1) {
    text = "Please wait for the Send Queue to finish updating...";
  } else if (WindowWords(ShellWindow::kSendQueue).loading.load() == 1) {
    text = "Please wait for the Send Queue to finish loading...";
  }
  if (text == nullptr) return 1;
  Tell(view, text);
  view.FocusList();
  return 0;
}

int SetDeleteFlagSq(SendQueueView& view) {
  if (!CommonFrame(view)) return 1;
  const int selected = view.SelectedCount();
  BeginUpdateSq(view);
  std::string failure;
  {
    QueueFiles files;
    if (!files.Open()) {
      failure = OpenFailure("SetDeleteFlagSq Error 8");
    } else {
      // This is read once per command. Yes/All clears it for the rest of the walk.
      bool ask = g_Settings.PromptBeforeDelete.load() == 1;
      int handled = 0;
      int pos = view.NextSelected(-1);
      while (pos != -1) {
        SendQueueRow row = view.Row(pos);
        if (ask) {
          PromptRequest req;
          req.owner = view.Owner();
          req.caption = StrFormat("%s, Delete Selected Item", kSendQueueTitle);
          req.text = StrFormat("Delete Selected Item:\n%s\nfrom the Send Queue?", row.first_column.c_str());
          req.buttons = PromptButtons::kCustom;
          req.icon = PromptIcon::kQuestion;
          // Quit and Yes/All are offered only when more than one row is selected; a single row
          // gets only No and Yes.
          if (selected > 1) {
            req.button_texts[0] = "&Quit";
            req.button_texts[1] = "Yes/&All";
          }
          req.button_texts[2] = "&No";
          req.button_texts[3] = "&Yes";
          req.default_answer = 4;
          int answer = Prompt(req);
          // Answers run one above the button slots: 3 is No, 2 is Yes/All and 4 is Yes (the
          // default). Any other answer, such as Quit or a closed prompt, ends the walk with no
          // failure text.
          if (answer == 3) {
            pos = view.NextSelected(pos);
            continue;
          }
          if (answer != 2 && answer != 4) break;  // Quit or closed
          if (answer == 2) ask = false;
        }
        bool deleted = false;
        // A send-now row goes straight to the send-now file. A future row goes there only when its
        // future record carries another event number. A future row whose index is out of range, or
        // whose record is past the end, is left alone with no message.
        bool try_send_now = row.kind == 1;
        if (row.kind == 0 && row.index >= 0 && row.index < files.fut_count) {
          FaxEvent e{};
          int rc = files.fut.Read(row.index, &e);
          if (rc < 0) {
            failure = StrFormat("SetDeleteFlagSq Error 1\nCould not read %s file:\n%s", kFutureSendQueueName,
                                g_Paths.FutureSendQueue);
            break;
          }
          if (rc > 0) {
            if (e.EventNumber == row.event_number) {
              // The count and the row change only after the dead mark is written.
              if ((e.Flags & kEventDead) == 0) {  // a record the scheduler moved is left alone
                e.Flags |= kEventDead;
                if (!files.fut.Write(row.index, e)) {
                  failure = StrFormat("SetDeleteFlagSq Error 2\nCould not write to the %s file:\n%s",
                                      kFutureSendQueueName, g_Paths.FutureSendQueue);
                  break;
                }
                DecrementCount(QueuedSendCount);
                view.DeleteRow(pos);
                deleted = true;
              }
            } else {
              try_send_now = true;
            }
          }
        }
        if (try_send_now) {
          // Unlike a future row, a send-now row whose index is out of range is a failure that
          // stops the command.
          if (row.index < 0 || row.index >= files.now_count) {
            failure = StrFormat(
                "SetDeleteFlagSq Error 7\n\nWhile getting event information:\n%s\nEvent index pointer too "
                "large.",
                g_Paths.SendNowQueue);
            break;
          }
          FaxEvent e{};
          int rc = files.now.Read(row.index, &e);
          if (rc < 0) {
            failure = StrFormat("SetDeleteFlagSq Error 3\nCould not read %s file:\n%s", kSendNowQueueName,
                                g_Paths.SendNowQueue);
            break;
          }
          if (rc == 0) {
            failure = StrFormat(
                "SetDeleteFlagSq Error 6\n\nWhile getting event information, could not read file:\n%s",
                g_Paths.SendNowQueue);
            break;
          }
          if (e.EventNumber != row.event_number) {
            failure = StrFormat(
                "SetDeleteFlagSq Error 5\n\nWhile getting event information:\n%sEvent handle did not match.",
                g_Paths.SendNowQueue);
            break;
          }
          // A record the scheduler already took is dead: it is neither deleted nor counted again.
          if ((e.Flags & kEventDead) == 0) {
            e.Flags |= kEventDead;
            if (!files.now.Write(row.index, e)) {
              failure = StrFormat("SetDeleteFlagSq Error 4\nCould not write to the %s file:\n%s",
                                  kSendNowQueueName, g_Paths.SendNowQueue);
              break;
            }
            DecrementCount(QueuedSendCount);
            view.DeleteRow(pos);
            deleted = true;
          }
        }
        // handled counts rows that reach this point, and the title is refreshed every 100 of them.
        if (++handled % 100 == 0) TitleWithCount(view);
        // A deleted row's position is searched again from pos - 1, so a row that moves up into
        // that position after DeleteRow is not skipped.
        pos = deleted ? view.NextSelected(pos - 1) : view.NextSelected(pos);
      }
    }
  }
  return FinishCommand(view, failure);
}

int ReScheduleEventInQueue(SendQueueView& view) {
  if (!CommonFrame(view)) return 1;
  uint16_t new_date = 0, new_time = 0;
  // Cancelling returns before the busy word is taken, so only the commands need re-enabling.
  if (!view.RunReScheduleDialog(&new_date, &new_time)) {
    view.EnableCommands(true);
    return 1;
  }
  BeginUpdateSq(view);
  std::string failure;
  bool any_future = false;
  {
    QueueFiles files;
    if (!files.Open()) {
      failure = OpenFailure("ReScheduleEventInQueue Error 12");
    } else {
      uint16_t now_time = 0, today = 0;
      NowDos(&now_time, &today);
      // The clock is read once, so every selected row goes to the same queue. At 13:05 today, a
      // new time of today 13:10 sends all rows to the future queue.
      const bool future = IsFutureSchedule(new_date, new_time, today, now_time);
      const int time_format = g_Settings.TimeFormat.load();
      const int date_format = g_Settings.DateFormat.load();
      int n = 0;
      for (int pos = view.NextSelected(-1); pos != -1; pos = view.NextSelected(pos)) {
        if (++n % 100 == 0) view.SetTitle(StrFormat("%s - ReScheduling Event %i", kSendQueueTitle, n));
        SendQueueRow row = view.Row(pos);
        EventRecordFile* source = nullptr;
        FaxEvent e{};
        // Error numbers of the steps, by the queue the row's record was found in.
        int err_write_future = 0, err_write_now = 0, err_mark = 0;
        const char* source_name = nullptr;
        const char* source_path = nullptr;
        bool try_send_now = row.kind == 1;
        if (row.kind == 0) {
          // Unlike Delete, an out-of-range index or a dead record is skipped silently, and the
          // walk goes on.
          if (row.index < 0 || row.index >= files.fut_count) continue;
          int rc = files.fut.Read(row.index, &e);
          if (rc < 0) {
            failure = StrFormat(
                "ReScheduleEventInQueue Error 1\nWhile Re-Scheduling an event, could not read the %s "
                "file:\n%s",
                kFutureSendQueueName, g_Paths.FutureSendQueue);
            break;
          }
          // A dead future record is skipped. Only a live one that carries another event number
          // sends the row to the send-now file.
          if (rc == 0 || (e.Flags & kEventDead)) continue;
          if (e.EventNumber == row.event_number) {
            source = &files.fut;
            source_name = kFutureSendQueueName;
            source_path = g_Paths.FutureSendQueue;
            err_write_future = 3;
            err_write_now = 2;
            err_mark = 4;
          } else {
            try_send_now = true;
          }
        }
        if (try_send_now) {
          if (row.index < 0 || row.index >= files.now_count) continue;
          int rc = files.now.Read(row.index, &e);
          if (rc < 0) {
            failure = StrFormat(
                "ReScheduleEventInQueue Error 5\nWhile Re-Scheduling an event, could not read the %s "
                "file:\n%s",
                kSendNowQueueName, g_Paths.SendNowQueue);
            break;
          }
          if (rc == 0) {
            failure = StrFormat(
                "ReScheduleEventInQueue Error 10\n\nWhile getting event information, could not read "
                "file:\n%s",
                g_Paths.SendNowQueue);
            break;
          }
          // Dead is checked before the number, so a dead record with a different number is skipped
          // rather than failed.
          if (e.Flags & kEventDead) continue;
          if (e.EventNumber != row.event_number) {
            failure = StrFormat(
                "ReScheduleEventInQueue Error 9\n\nWhile getting event information:\n%sEvent handle did not "
                "match.",
                g_Paths.SendNowQueue);
            break;
          }
          source = &files.now;
          source_name = kSendNowQueueName;
          source_path = g_Paths.SendNowQueue;
          err_write_future = 7;
          err_write_now = 6;
          err_mark = 8;
        }
        if (source == nullptr) continue;
        // old keeps the record's original schedule and gains only the dead mark. e takes the new
        // schedule and becomes the appended copy.
        FaxEvent old = e;
        old.Flags |= kEventDead;
        e.ScheduledTime = new_time;
        e.ScheduledDate = new_date;
        int64_t new_index = -1;
        // Appended to its new queue first, then marked dead where it was: a crash between the
        // two leaves it live twice, which the scheduler settles at its next start.
        EventRecordFile& target = future ? files.fut : files.now;
        // A record rescheduled within its own queue is appended to that same file, and its old
        // copy is then marked dead.
        if (!target.Append(e, &new_index)) {
          failure = StrFormat(
              "ReScheduleEventInQueue Error %d\nWhile Re-Scheduling an event, could not write to the %s "
              "file:\n%s",
              future ? err_write_future : err_write_now, future ? kFutureSendQueueName : kSendNowQueueName,
              future ? g_Paths.FutureSendQueue : g_Paths.SendNowQueue);
          break;
        }
        if (!source->Write(row.index, old)) {
          failure = StrFormat(
              "ReScheduleEventInQueue Error %d\nWhile Re-Scheduling an event, could not write to the %s "
              "file:\n%s",
              err_mark, source_name, source_path);
          break;
        }
        if (future) any_future = true;
        row.kind = future ? 0 : 1;
        // The row now points at the appended copy, so a later command finds the live record.
        row.index = static_cast<int32_t>(new_index);
        row.scheduled_time = new_time;
        row.scheduled_date = new_date;
        row.schedule_text = ScheduleText(new_date, new_time, date_format, time_format);
        view.UpdateRow(pos, row);
      }
    }
  }
  // The word becomes 0 when at least one record went to the future queue. It becomes 1 otherwise,
  // which includes after a failure or when no row moved.
  NothingDueWord.store(any_future ? 0 : 1);
  return FinishCommand(view, failure);
}

}  // namespace tarvix
