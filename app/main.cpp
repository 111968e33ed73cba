#include <QApplication>

#include "app/gui/main_window.hpp"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  tavimo::MainWindow window;
  window.show();
  return QApplication::exec();
}
