// What the setup program's windows share: the wait that keeps windows painted, the
// boxes with the setup's captions, the art beside the pages, and the fixed font.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <string>

#include "platform/prompter.h"
#include "setup/setup_session.h"

class QPainter;
class QRect;
class QWidget;

namespace tarvix {

inline constexpr const char* kSetupTitle = "Tarvix for Windows";
inline constexpr const char* kSetupInstallTitle = "Tarvix for Windows Installation";

// Waits ms milliseconds (monotonic) while the window events are handled: 1 ms steps,
// 100 ms steps for waits longer than a second.
void SetupPumpWait(int ms);

// A message box with the setup's caption; the answer as Prompt gives it.
int SetupBox(const char* caption, const std::string& text, PromptButtons buttons = PromptButtons::kOk,
             PromptIcon icon = PromptIcon::kInformation, int defaultAnswer = 0);

// The system's fixed-pitch font.
QFont SetupFixedFont();

// The picture of the setup (bitmap 130, 480 x 344) and the narrow one beside the pages.
QPixmap SetupFacePicture(int width, int height);
// The line under the name in the start picture, and the font (no larger than font) in
// which a text fits a box whole, its words wrapped.
QString SetupFaceText();
QFont FontToFit(QFont font, const QString& text, const QSizeF& box);
QPixmap WizardSidePicture(int height);
// The setup's blue sky, top to bottom, over area.
void PaintSky(QPainter& p, const QRect& area);

inline QString Qs(const std::string& s) { return QString::fromUtf8(s.c_str(), static_cast<int>(s.size())); }
inline std::string Ss(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace tarvix
