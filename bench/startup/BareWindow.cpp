// The yardstick of the start-up benchmark: a bare Qt window of the given size, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    const int width = argc > 2 ? QString::fromLatin1(argv[1]).toInt() : 640;
    const int height = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 480;
    window.setFixedSize(width, height);
    window.show();
    return app.exec();
}
