// The reference for start-up: a bare Qt window of narlo's size holding one list, nothing
// else. bench/startup.sh times it against narlo.

#include <QApplication>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  auto* list = new QListWidget(&window);
  list->addItem(QStringLiteral("one line"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(list);
  window.resize(464, 472);
  window.show();
  return app.exec();
}
