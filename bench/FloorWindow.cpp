// The floor of the desktop benchmarks: the least a Qt Widgets program of the same Qt does to show
// one window on an X server: the application object and one empty window named "Floor", of the
// size given as its two arguments (the login window's). It makes the program's own choice of no
// OpenGL, so that the difference to the program is the program's own.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(arguments.value(1, QStringLiteral("245")).toInt(),
                  arguments.value(2, QStringLiteral("306")).toInt());
    window.show();
    return app.exec();
}
