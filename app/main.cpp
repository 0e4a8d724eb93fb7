#include "CLString.h"
#include "Communicator.h"
#include "LoggerFacade.h"
#include "ProgramStart.h"
#include "QuillonApplication.h"
#include "ServiceRegistry.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

namespace
{

LoggerFacade logger(L"TS_GUI");

struct HeldMessage
{
    QtMsgType type;
    CLString method;
    CLString text;
};

// Messages of the start before the core's log file is open; replayed into it once it is.
QMutex heldLock;
bool logOpen = false;
QVector<HeldMessage> heldMessages;

void logMessage(QtMsgType type, const CLString& method, const CLString& text)
{
    switch (type)
    {
    case QtDebugMsg:
        logger.Debug(method, text);
        break;
    case QtWarningMsg:
        logger.Warning(method, text);
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        logger.Error(method, text);
        break;
    default:
        logger.Info(method, text);
        break;
    }
}

// Called once the core has initialised (or failed to): what was held goes to the log.
void openLog()
{
    QVector<HeldMessage> held;
    {
        QMutexLocker lock(&heldLock);
        logOpen = true;
        held.swap(heldMessages);
    }
    for (const HeldMessage& message : held)
        logMessage(message.type, message.method, message.text);
}

// Any thread.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString file =
        context.file ? QString::fromUtf8(context.file).section(QDir::separator(), -1) : QString();
    const CLString method(QStringLiteral("%1:%2").arg(file).arg(context.line));
    const CLString text(message);
    {
        QMutexLocker lock(&heldLock);
        if (!logOpen)
        {
            heldMessages.append({type, method, text});
            return;
        }
    }
    logMessage(type, method, text);
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(messageHandler);
    qRegisterMetaType<Communicator::State>("Communicator::State");
    Q_INIT_RESOURCE(brevon);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    ServiceRegistry::InstallServices();

    int result = 0;
    {
        QuillonApplication app(argc, argv, "Korvane Brevon", "2.0.3");
        if (app.isSecondInstance())
            return 2;

        result = runProgram(app, openLog);
    }
    return result;
}
