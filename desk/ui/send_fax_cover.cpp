// The Send Fax dialog's cover page and its two previews: the cover page list, the rendering
// of the cover page for the recipient shown (by the cover page editor, through the fax
// printer), the fax pane, and the editor started on the chosen cover page.
#include <dirent.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "desk/cover_editor.h"
#include "desk/faxbook.h"
#include "desk/ui/send_fax_dlg.h"
#include "desk/ui/send_fax_files.h"
#include "platform/ui/dialog_stack.h"
#include "shell/fileutil.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

using send_fax_files::AfterLastSlash;
using send_fax_files::Exists;

void CSendFaxDlg::FillCoverPageList(bool refresh_cover, bool reload_fax) {
  std::string name = AfterLastSlash(g_Settings.Texts()->DftCvr);
  if (name.empty()) {
    name = kSampleCoverName;
    const std::string path = std::string(g_Paths.MessagesDir) + "/" + kSampleCoverName;
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftCvr, path.c_str()); });
  }
  QSignalBlocker block(coverList_);
  coverList_->clear();
  if (DIR* d = opendir(g_Paths.MessagesDir)) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && EqualNoCase(n.substr(n.size() - 4), ".cvr")) coverList_->addItem(QString::fromStdString(n));
    }
    closedir(d);
  }
  coverList_->insertItem(0, kNoCoverPageItem);
  const uint8_t use = g_Settings.CoverPage.load();
  if (!Exists(g_Settings.Texts()->DftCvr) || (use != 1 && use != 2)) {
    coverList_->setCurrentIndex(0);
    g_Settings.CoverPage = 0;
  } else {
    int at = coverList_->findText(QString::fromStdString(name));
    coverList_->setCurrentIndex(at < 0 ? 0 : at);
  }
  coverOnly_->setChecked(g_Settings.CoverPage.load() == 2);
  RefreshSendPreviews(refresh_cover, reload_fax);
  coverList_->setFocus();
}

void CSendFaxDlg::RefreshSendPreviews(bool force_cover, bool force_fax) {
  if (Busy()) {
    // Never a render inside another (nor inside a send's): this refresh follows, once.
    refreshAfter_.wanted = true;
    refreshAfter_.cover = refreshAfter_.cover || force_cover;
    refreshAfter_.fax = refreshAfter_.fax || force_fax;
    return;
  }
  if (force_cover) coverPane_->page_shown = false;
  if (force_fax) faxPane_->page_shown = false;
  const uint8_t use = g_Settings.CoverPage.load();
  if (use != 0) {
    coverPane_->busy = true;
    const std::string cover = g_Settings.Texts()->DftCvr;
    const std::string target = CoverPreviewPath();
    previewRecipient_ = PreviewKey();
    coverpage::CoverMergeValues values;
    const bool merge = PreviewMergeValues(&values);
    if (!RenderCoverWith(cover, target, merge ? &values : nullptr)) {
      Prompt(this, kSendFaxCaption, CoverPageConversionErrorText(cover, target), PromptButtons::kOk,
             PromptIcon::kError);
      coverPane_->Clear();
    } else if (!coverPane_->page_shown) {
      coverPane_->PostShowFile(target);
    }
  } else {
    coverPane_->Clear();
  }
  if (use == 2) {
    faxPane_->Clear();
    return;
  }
  if (!faxPane_->page_shown) LoadFaxPane();
}

void CSendFaxDlg::LoadFaxPane() {
  faxPane_->page_shown = false;
  faxPane_->busy = true;
  faxPane_->PostShowFile(g_Settings.Texts()->DftFax);
}

bool CSendFaxDlg::RenderCoverPage(const std::string& cover, const std::string& target,
                                  const coverpage::CoverMergeValues& values) {
  return RenderCoverWith(cover, target, &values);
}

bool CSendFaxDlg::RenderCoverWith(const std::string& cover, const std::string& target,
                                  const coverpage::CoverMergeValues* values) {
  // PrintCoverPageToFile: the editor prints the cover page, its tags filled with the
  // recipient's values, through the fax printer, whose capture writes the one page to target.
  if (!initialising_) setEnabled(true);
  CoverEditorJob job;
  job.cover = cover;
  job.print_target = target;
  job.merge = values;
  CoverEditorOutcome o = RunCoverEditor(this, job);
  if (!initialising_) setEnabled(true);
  AfterBusy();
  return o.rendered;
}

bool CSendFaxDlg::Busy() const {
  return sending_ || CoverEditorInUse();
}

void CSendFaxDlg::DeferCommand(std::uint32_t id, std::int64_t param) {
  for (const auto& c : commandsAfter_)
    if (c.first == id) return;
  commandsAfter_.emplace_back(id, param);
}

void CSendFaxDlg::AfterBusy() {
  if (Busy() || deferredPosted_ || (!refreshAfter_.wanted && commandsAfter_.empty())) return;
  deferredPosted_ = true;
  QTimer::singleShot(0, this, [this] { RunDeferred(); });
}

void CSendFaxDlg::RunDeferred() {
  deferredPosted_ = false;
  if (Busy()) return;  // its end comes back here
  const auto refresh = refreshAfter_;
  refreshAfter_ = {};
  const auto commands = std::move(commandsAfter_);
  commandsAfter_.clear();
  if (!IsOpen()) return;
  for (const auto& [id, param] : commands) PostWindowCommand(Handle(), id, param);
  if (refresh.wanted) RefreshSendPreviews(refresh.cover, refresh.fax);
}

bool CSendFaxDlg::PreviewMergeValues(coverpage::CoverMergeValues* values) const {
  std::string recipient, number;
  FaxBookRecord entry;
  bool with_entry = false;
  if (mode_ == kBroadcast) {
    // The broadcast's own first recipient, never the last single send's.
    if (!FirstBroadcastRecipient(g_Settings.FaxBroadcastMethod.load(), &recipient, &number, &entry, &with_entry))
      return false;
  } else {
    auto texts = g_Settings.Texts();
    recipient = texts->CurrentRecipient();
    number = texts->CurrentFaxNumber();
    with_entry = FindPickedFaxBookEntry(recipient, number, &entry);
  }
  *values = CoverMergeValuesFor(recipient, number, with_entry ? &entry : nullptr);
  return true;
}

std::string CSendFaxDlg::PreviewKey() const {
  auto texts = g_Settings.Texts();
  if (mode_ == kBroadcast) {
    const uint32_t method = g_Settings.FaxBroadcastMethod.load();
    return StrFormat("%u\n%s", method, method == 0 ? texts->DftGroupFaxBook : texts->DftListOfFaxNumbers);
  }
  return std::string(texts->CurrentRecipient()) + '\n' + texts->CurrentFaxNumber();
}

void CSendFaxDlg::RefreshCoverForRecipient() {
  if (initialising_ || g_Settings.CoverPage.load() == 0) return;
  const std::string now = PreviewKey();
  if (now == previewRecipient_ || !coverpage::FileHoldsCoverMergeTag(g_Settings.Texts()->DftCvr)) return;
  RefreshSendPreviews(true, false);
}

// An edit ends when the focus leaves it, and a mouse click moves the focus before its button
// sees the press. Rendering the preview there waits for the cover page editor while events
// run, so the click's release reached a button not yet pressed and was lost: the first
// Queue/Send click after editing the number did nothing. The refresh therefore runs after
// the click (or key) has done its work, while no button is held and no send is being queued.
void CSendFaxDlg::ScheduleCoverRefresh() {
  if (coverRefreshPending_) return;
  coverRefreshPending_ = true;
  QTimer::singleShot(0, this, [this] { RunPendingCoverRefresh(); });
}

void CSendFaxDlg::RunPendingCoverRefresh() {
  if (!coverRefreshPending_) return;
  bool held = sending_ || QApplication::mouseButtons() != Qt::NoButton;
  for (const QAbstractButton* b : findChildren<QAbstractButton*>()) held = held || b->isDown();
  if (held && isVisible()) {
    QTimer::singleShot(50, this, [this] { RunPendingCoverRefresh(); });
    return;
  }
  coverRefreshPending_ = false;
  if (isVisible()) RefreshCoverForRecipient();
}

void CSendFaxDlg::OnCoverSelected() {
  const int index = coverList_->currentIndex();
  if (index <= 0) {
    g_Settings.CoverPage = 0;
    coverOnly_->setChecked(false);
    coverPane_->Clear();
  } else {
    const std::string path = std::string(g_Paths.MessagesDir) + "/" + coverList_->currentText().toStdString();
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftCvr, path.c_str()); });
    g_Settings.CoverPage = coverOnly_->isChecked() ? 2 : 1;
  }
  RefreshSendPreviews(true, false);
}

void CSendFaxDlg::OnCoverOnly() {
  if (coverList_->currentIndex() <= 0) {
    g_Settings.CoverPage = 0;
    coverOnly_->setChecked(false);
  } else {
    g_Settings.CoverPage = coverOnly_->isChecked() ? 2 : 1;
  }
  RefreshSendPreviews(false, false);
}

void CSendFaxDlg::EditCoverPage() {
  setEnabled(true);
  bool switched_on = false;
  if (g_Settings.CoverPage.load() == 0) {
    switched_on = true;
    g_Settings.CoverPage = 1;
    const std::string sample = std::string(g_Paths.MessagesDir) + "/" + kSampleCoverName;
    if (!Exists(g_Settings.Texts()->DftCvr)) {
      g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftCvr, sample.c_str()); });
      if (!Exists(sample)) {
        FILE* f = std::fopen(sample.c_str(), "wb");
        if (f == nullptr) return;
        std::fputs("\r\n", f);
        std::fclose(f);
        coverList_->addItem(kSampleCoverName);
      }
    }
    const int at = coverList_->findText(QString::fromStdString(AfterLastSlash(g_Settings.Texts()->DftCvr)));
    coverList_->setCurrentIndex(at < 0 ? 0 : at);
  }
  hide();
  const std::string cover = std::string(g_Paths.MessagesDir) + "/" + coverList_->currentText().toStdString();
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftCvr, cover.c_str()); });
  CoverEditorJob job;
  job.cover = cover;
  CoverEditorOutcome o = RunCoverEditor(this, job);
  show();
  AfterBusy();
  if (!o.written) return;
  const std::string back = o.record.CoverPagePath();
  if (!EqualNoCase(back, cover) || o.record.savedFlag == 1 || switched_on) {
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftCvr, back.c_str()); });
    WaitAndPump(256);
    FillCoverPageList(true, false);
  }
}

}  // namespace tarvix
