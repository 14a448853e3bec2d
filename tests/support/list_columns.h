// The texts of one column of a list window's rows, top to bottom.
#pragma once

#include <QAbstractItemModel>
#include <QTreeView>
#include <string>
#include <vector>

namespace tarvix {

inline std::vector<std::string> Column(QTreeView* list, int column) {
  std::vector<std::string> out;
  for (int i = 0; i < list->model()->rowCount(); ++i)
    out.push_back(list->model()->index(i, column).data().toString().toStdString());
  return out;
}

}  // namespace tarvix
