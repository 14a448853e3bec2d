/*
 * Passes a previous or next event request from the fax viewer to the list window that opened it,
 * through the shared g_ViewerEventBrowse. Open arms the record. RequestViewerEventBrowse writes a
 * direction, clears the reply flags and posts a command to the owner. AnswerViewerEventBrowse, run
 * by the owner, moves the index, fills in the fax path and sets answered, which ends the request's
 * wait.
 */
#include "faximage/viewer_browse.h"

#include <chrono>

#include "shell/utils.h"

namespace tarvix {

ViewerEventBrowse g_ViewerEventBrowse;

void ViewerEventBrowse::Open(WindowHandle window, int32_t index, int32_t last) {
  owner.store(window);
  currentIndex.store(index);
  lastIndex.store(last);
  direction.store(0);
  answered.store(0);
  found.store(0);
  // browseOn is stored last, after the owner and the indexes, so a request that sees it set finds
  // the rest already in place.
  browseOn.store(1);
}

void AnswerViewerEventBrowse(ViewerEventBrowse& b, const std::function<std::string(int32_t)>& select) {
  const int32_t dir = b.direction.load();
  const int32_t index = b.currentIndex.load();
  // Any direction other than 1 or 2 also answers not found, and the index is left as it was.
  if ((dir == 1 && index <= 0) || (dir == 2 && index >= b.lastIndex.load()) || (dir != 1 && dir != 2)) {
    b.found.store(0);
    b.answered.store(1);
    return;
  }
  const int32_t next = dir == 1 ? index - 1 : index + 1;
  b.currentIndex.store(next);
  const std::string path = select ? select(next) : std::string();
  SafeStrCpy(b.faxPath, path.c_str(), sizeof b.faxPath);
  b.found.store(1);
  b.answered.store(1);
}

BrowseOutcome RequestViewerEventBrowse(ViewerEventBrowse& b, int32_t direction, uint32_t timeoutMs) {
  if (b.browseOn.load() == 0 || b.owner.load() == 0) return BrowseOutcome::Off;
  b.direction.store(direction);
  b.answered.store(0);
  b.found.store(0);
  if (!PostWindowCommand(b.owner.load(), ID_VIEWER_EVENT_BROWSE, 0)) return BrowseOutcome::Off;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // WaitAndPump lets the owner's posted command run on this same thread; without it answered could
  // never be set before the deadline.
  while (b.answered.load() == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return BrowseOutcome::NotFound;
    WaitAndPump(20, 1);
  }
  return b.found.load() ? BrowseOutcome::Found : BrowseOutcome::NotFound;
}

}  // namespace tarvix
