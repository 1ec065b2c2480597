// Entry point: builds the application object and hands over to the shell.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("客服管理系統"));
  w.setCentralWidget(new QLabel(QDir::currentPath()));
  w.showMaximized();
  return app.exec();
}
