// ViewerEventBrowse: how the fax viewer steps from event to event (Ctrl+PgUp /
// Ctrl+PgDn) through the InBox or OutBox window that opened it.
//
// The list window, before it opens the viewer for an event:
//   g_ViewerEventBrowse.Open(Handle(), index, count - 1);     // browsing on
//   ... run the viewer ...
//   g_ViewerEventBrowse.browseOn = 0;
// and on WM_COMMAND 33008 (ID_VIEWER_EVENT_BROWSE):
//   AnswerViewerEventBrowse(g_ViewerEventBrowse, [this](int32_t index) {
//     SelectRow(index);                  // moves the selection there and shows it
//     return FaxPathOfRow(index);
//   });
// The viewer writes the direction (1 previous, 2 next), clears `answered`, posts 33008
// to the owner and waits in 20 ms pumped steps until `answered` is set
// (RequestViewerEventBrowse). Both sides run on the GUI thread; the words are atomic
// all the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/window_port.h"

namespace tarvix {

inline constexpr uint32_t ID_VIEWER_EVENT_BROWSE = 33008;

struct ViewerEventBrowse {
  std::atomic<int32_t> browseOn{0};
  std::atomic<WindowHandle> owner{0};
  std::atomic<int32_t> currentIndex{0};  // 0-based
  std::atomic<int32_t> lastIndex{0};     // number of events less one
  std::atomic<int32_t> direction{0};     // 1 previous, 2 next
  std::atomic<int32_t> answered{0};
  std::atomic<int32_t> found{0};
  char faxPath[260] = {};

  void Open(WindowHandle window, int32_t index, int32_t last);
};
extern ViewerEventBrowse g_ViewerEventBrowse;

// The list window's answer: previous at index 0 or next at the last index gives
// answered and not found; else the index moves by one, select(index) moves the list
// there and returns that event's fax path, which is copied in; found and answered set.
void AnswerViewerEventBrowse(ViewerEventBrowse& b, const std::function<std::string(int32_t)>& select);

enum class BrowseOutcome { Off, NotFound, Found };
// The viewer's request: direction 1 or 2. Off when browsing is not on (or the owner is
// gone); NotFound and Found as the owner answered (the path in b.faxPath). Waits at
// most timeoutMs.
BrowseOutcome RequestViewerEventBrowse(ViewerEventBrowse& b, int32_t direction, uint32_t timeoutMs = 30000);

}  // namespace tarvix
