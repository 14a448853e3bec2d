/*
 * Defines the shared button colour table, filled from one face colour, and the fixed colour table
 * of the coloured dialogs.
 */
#include "platform/ui/colours.h"

#include <algorithm>

namespace tarvix {

// Holds default-constructed (invalid) colours until ComputeButtonColors first runs.
QColor g_ButtonColors[6];

const QColor g_DialogBrushes[14] = {
    QColor(0x80, 0xB8, 0xDF), QColor(0xC0, 0xC0, 0xC0), QColor(0xF8, 0xF8, 0xFF), QColor(0xFF, 0xF8, 0xF8),
    QColor(0xC8, 0xC0, 0xC0), QColor(0xFF, 0xFF, 0xF8), QColor(0xC8, 0xC8, 0xC0), QColor(0xF8, 0xFF, 0xF8),
    QColor(0xF8, 0xFF, 0xFF), QColor(0xFF, 0xF8, 0xFF), QColor(0xC0, 0xC8, 0xC0), QColor(0xC0, 0xC0, 0xC8),
    QColor(0xC0, 0xC8, 0xC8), QColor(0xC8, 0xC0, 0xC8),
};

void ComputeButtonColors(QColor face) {
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  g_ButtonColors[0] = face;
  g_ButtonColors[1] = face;
  g_ButtonColors[2] = QColor(0, 0, 0);
  g_ButtonColors[3] = QColor(255, 255, 255);
  // Each channel is clamped on its own, so face (40, 200, 250) gives shadow (0, 136, 186) and
  // light (71, 231, 255).
  g_ButtonColors[4] = QColor(clamp(face.red() - 64), clamp(face.green() - 64), clamp(face.blue() - 64));
  g_ButtonColors[5] = QColor(clamp(face.red() + 31), clamp(face.green() + 31), clamp(face.blue() + 31));
}

}  // namespace tarvix
