// The reference for start-up: a Qt program that shows one empty window, placed and sized as the
// main window is. With --menu the window has a menu bar with one Chinese menu, so that the
// program loads its fonts as every window with text must.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("empty"));
    if (app.arguments().contains(QLatin1String("--menu")))
        w.menuBar()->addMenu(QStringLiteral("基本数据"));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w.setGeometry(screen->availableGeometry());
    w.showMaximized();
    return app.exec();
}
