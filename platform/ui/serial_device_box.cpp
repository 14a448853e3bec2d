/*
 * Builds, fills and connects the editable serial-device box. Filling blocks the box's signals, and
 * only the user's pick or Enter reaches the chosen callback.
 */
#include "platform/ui/serial_device_box.h"

#include <QLineEdit>

#include "platform/ui/port_dialog.h"

namespace tarvix {

QComboBox* MakeSerialDeviceBox(QWidget* parent, int id) {
  auto* box = new QComboBox(parent);
  SetCtlId(box, id);
  box->setEditable(true);
  // The box never adds typed paths to its own list, and with no completer a typed path is not
  // replaced by a listed device.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setCompleter(nullptr);
  box->setMinimumContentsLength(28);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->lineEdit()->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
  return box;
}

void FillSerialDeviceBox(QComboBox* box, const std::vector<std::string>& devices, const std::string& current) {
  const QSignalBlocker block(box);
  box->clear();
  for (const std::string& d : devices) box->addItem(QString::fromStdString(d));
  const int at = box->findText(QString::fromStdString(current));
  // findText gives -1 when current is not listed, which clears the selection; setEditText still
  // shows the path.
  box->setCurrentIndex(at);
  box->setEditText(QString::fromStdString(current));
}

void OnSerialDeviceChosen(QComboBox* box, QObject* receiver, std::function<void(const QString&)> chosen) {
  QObject::connect(box, &QComboBox::activated, receiver, [box, chosen](int index) {
    if (index >= 0) chosen(box->itemText(index));
  });
  // For an editable box, currentText is the text in the line edit, so whatever path was typed is
  // passed on.
  QObject::connect(box->lineEdit(), &QLineEdit::returnPressed, receiver,
                   [box, chosen] { chosen(box->currentText()); });
}

}  // namespace tarvix
