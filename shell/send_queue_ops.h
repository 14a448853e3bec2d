// The Send Queue window's commands that change the queue files: Delete and
// Re-Schedule of the selected events, with the queue taken for the update and the
// refusal while the window loads or has a live update pending. The window itself
// (its list, row data, Re-Schedule dialog and reload) implements SendQueueView.
#pragma once

#include <cstdint>
#include <string>

#include "platform/prompter.h"
#include "shell/captions.h"

namespace tarvix {

// One row of the Send Queue list.
struct SendQueueRow {
  int kind = 0;  // 0 future-send queue, 1 send-now queue
  int32_t event_number = 0;
  int32_t index = 0;  // record index in that queue file
  uint16_t scheduled_time = 0;
  uint16_t scheduled_date = 0;
  std::string schedule_text;  // the schedule column
  std::string first_column;   // the recipient shown in the first column
};

class SendQueueView {
 public:
  virtual ~SendQueueView() = default;
  virtual int RowCount() = 0;
  virtual int SelectedCount() = 0;
  // The next selected row after position after (-1: from the top); -1 when none.
  virtual int NextSelected(int after) = 0;
  virtual SendQueueRow Row(int position) = 0;
  virtual void UpdateRow(int position, const SendQueueRow& row) = 0;
  virtual void DeleteRow(int position) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Enables or disables the list and the menu commands 32885 to 32899.
  virtual void EnableCommands(bool enable) = 0;
  virtual void FocusList() = 0;
  virtual void SetWaitCursor(bool wait) = 0;
  // Runs the Re-Schedule dialog; true on OK with the new date and time words.
  virtual bool RunReScheduleDialog(uint16_t* date_word, uint16_t* time_word) = 0;
  virtual PromptOwner Owner() = 0;
};

// Waits (20 ms pump steps, hourglass) for the queue busy word and takes it.
void BeginUpdateSq(SendQueueView& view);
// 1 when the window may act; 0 after a message (a live update pending, or loading).
int IsReadyForCommandSq(SendQueueView& view);
// Marks the selected events dead. 0 when the user asked to reload after a failure.
int SetDeleteFlagSq(SendQueueView& view);
// Moves the selected events to a new scheduled time. 0 when the user asked to reload.
int ReScheduleEventInQueue(SendQueueView& view);

// The schedule column text of a date and time word by the DateFormat and TimeFormat
// settings: "03/04/2099 01:05pm" (1, 1), "04.03.2099 13:05" (2, 0), "2099-03-04 13:05".
std::string ScheduleText(uint16_t date_word, uint16_t time_word, int date_format, int time_format);

}  // namespace tarvix
