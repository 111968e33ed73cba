#pragma once

#include <QWidget>

namespace tavimo {

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace tavimo
