#include <QTest>

#include "app/gui/main_window.hpp"

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void title_and_fixed_size() {
    tavimo::MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QString("Tavimo [JP to Hangul] v2.01"));
    QCOMPARE(window.size(), QSize(370, 400));
    QCOMPARE(window.minimumSize(), window.maximumSize());
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
