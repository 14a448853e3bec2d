// The Event Monitor (277): the engine's current or last event, the modem's port, class
// and last response, the answer settings, the modem log and the status light, with the
// Reset Modem, Answer Now, Fax On Demand, Pause, Abort and Delete Send Queue buttons.
// Its texts come from desk/event_monitor.h; it reads a copy of the engine's words taken
// for each refresh (command 1209 from the status-text thread, every 900 ms).
//
//   CEventMonitorDlg monitor;  monitor.DoModal();
#pragma once

#include <QPixmap>
#include <array>
#include <string>

#include "desk/event_monitor.h"
#include "platform/ui/port_dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tarvix {

class CEventMonitorDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 277,
    IDC_LIGHT = 1210,
    IDC_LOG = 1212,
    IDC_COPY = 1213,
    IDC_ANSWER = 1215,
    IDC_USAGE = 1217,
    IDC_PORT = 1218,
    IDC_BUFFERS = 1219,
    IDC_RESPONSE = 1220,
    IDC_DATE = 1221,
    IDC_TIME = 1222,
    IDC_RECIPIENT = 1225,
    IDC_REMOTE_ID = 1227,
    IDC_FAX_FILE = 1229,
    IDC_FAX_NUMBER = 1231,
    IDC_TRANSFER_TYPE = 1234,
    IDC_PAGE_INFO = 1236,
    IDC_PAGE_SIZE = 1238,
    IDC_STATUS = 1240,
    IDC_TRANSFER_TIME = 1242,
    IDC_ERRORS = 1244,
    IDC_ERROR_BUTTON = 1245,
    IDC_RESET = 1246,
    IDC_ANSWER_NOW = 1247,
    IDC_FOD = 1248,
    IDC_HELP_DEFAULT = 1249,
    IDC_HELP = 1250,
    IDC_PAUSE = 1251,
    IDC_ABORT = 1252,
    IDC_DELETE_QUEUE = 1253,
    IDC_CLOSE = 1254,
    ID_MONITOR_REFRESH = 1209,
  };
  explicit CEventMonitorDlg(QWidget* parent = nullptr);
  ~CEventMonitorDlg() override;

  QString LogText() const;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void OnDestroy() override;

 private:
  void Refresh();
  void SetField(int id, const std::string& text, std::string* last);
  void AppendLog(const std::string& lines);
  void StepLight();
  void ResetButtons(int mode);
  QPixmap LightFrame(int activity, int step) const;

  QPlainTextEdit* log_ = nullptr;
  QLabel* light_ = nullptr;
  QTimer* lightTimer_ = nullptr;
  int lightStep_ = 0;
  qint64 lastLightKey_ = -1;
  bool refreshing_ = false;
  bool destroying_ = false;
  bool eventShown_ = false;
  std::string storedDialWord_;
  size_t logLength_ = 0;
  // Last shown texts, one per field (impossible values at opening).
  std::array<std::string, 32> last_;
  int lastSecond_ = -1;
};

}  // namespace tarvix
