#include "app/gui/main_window.hpp"

namespace tavimo {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("root");
  setWindowTitle("Tavimo [JP to Hangul] v2.01");
  setFixedSize(370, 400);
}

}  // namespace tavimo
