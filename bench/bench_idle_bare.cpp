// The reference of the idle cost (bench/idle_cost.sh): a bare Qt window holding one list of
// a few lines, shown until the process is ended. It does nothing else, so the CPU time it
// uses is what the toolkit costs on its own.
// Built with -DNARLO_BUILD_BENCH=ON; run by hand: bench_idle_bare

#include <QApplication>
#include <QListWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QListWidget list;
  list.setWindowTitle(QStringLiteral("bare"));
  list.addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
  list.resize(464, 472);
  list.show();
  return app.exec();
}
