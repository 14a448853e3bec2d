// The modem device box shared by the windows that choose the fax modem's port: an editable
// list of the serial devices present that also takes any typed device path.
//
//   QComboBox* box = MakeSerialDeviceBox(parent, id);
//   FillSerialDeviceBox(box, ListSerialDevices(), current);
//   OnSerialDeviceChosen(box, receiver, [](const QString& path) { ... });
#pragma once

#include <QComboBox>
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace tarvix {

// An editable box with control id `id` that inserts nothing by itself.
QComboBox* MakeSerialDeviceBox(QWidget* parent, int id);
// Lists devices and shows current (a path, possibly not in the list) in the edit.
void FillSerialDeviceBox(QComboBox* box, const std::vector<std::string>& devices, const std::string& current);
// chosen runs when the user picks a listed device or presses Enter after typing one.
void OnSerialDeviceChosen(QComboBox* box, QObject* receiver, std::function<void(const QString&)> chosen);

}  // namespace tarvix
