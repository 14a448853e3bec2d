// Colours shared by the coloured dialogs of the programs.
//
//   g_ButtonColors[6]   face, face, black, white, shadow (face - 64 per channel) and
//                       light (face + 31), each channel kept within 0..255; recomputed
//                       by the main window whenever the system colours change
//   g_DialogBrushes[14] the fixed solid colours of the coloured dialogs, in order:
//                       80B8DF C0C0C0 F8F8FF FFF8F8 C8C0C0 FFFFF8 C8C8C0 F8FFF8 F8FFFF
//                       FFF8FF C0C8C0 C0C0C8 C0C8C8 C8C0C8 (red, green, blue)
#pragma once

#include <QColor>

namespace tarvix {

extern QColor g_ButtonColors[6];
extern const QColor g_DialogBrushes[14];
void ComputeButtonColors(QColor face);

}  // namespace tarvix
