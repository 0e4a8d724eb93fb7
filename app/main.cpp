#include "CLString.h"
#include "Communicator.h"
#include "LoggerFacade.h"
#include "LoggerManager.h"
#include "ProgramStart.h"
#include "QuillonApplication.h"
#include "ServiceRegistry.h"
#include "TerminationSignals.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <cstdio>

namespace
{

LoggerFacade logger(L"TS_GUI");

struct HeldMessage
{
    QtMsgType type;
    QString method;
    QString text;
};

// Messages of the start before the core's log file is open; replayed into it once it is, or
// written on the standard error when there is no log to take them.
QMutex heldLock;
bool logOpen = false;
QVector<HeldMessage> heldMessages;

void logMessage(const HeldMessage& message)
{
    const CLString method(message.method);
    const CLString text(message.text);
    switch (message.type)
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

const char* levelWord(QtMsgType type)
{
    switch (type)
    {
    case QtDebugMsg:
        return "DEBUG";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
    case QtFatalMsg:
        return "ERROR";
    default:
        return "INFO";
    }
}

// The debug traces are for the log only.
void writeToStderr(const QVector<HeldMessage>& messages)
{
    for (const HeldMessage& message : messages)
        if (message.type != QtDebugMsg)
            std::fprintf(stderr, "%s | %s | %s\n", levelWord(message.type), qUtf8Printable(message.method),
                         qUtf8Printable(message.text));
    std::fflush(stderr);
}

// Ends the holding: what was held goes into the log when it is written, else on the standard error.
void releaseHeld(bool intoLog)
{
    QVector<HeldMessage> held;
    {
        QMutexLocker lock(&heldLock);
        if (logOpen)
            return;
        logOpen = true;
        held.swap(heldMessages);
    }
    if (!intoLog)
    {
        writeToStderr(held);
        return;
    }
    for (const HeldMessage& message : held)
        logMessage(message);
}

// Whether the core's log file takes lines.
bool logFileOpen(QuillonApplication& app)
{
    LoggerManager* logging = app.communicator() ? app.communicator()->Logger() : nullptr;
    return logging && logging->IsFileLogOpen();
}

// Any thread.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString file =
        context.file ? QString::fromUtf8(context.file).section(QDir::separator(), -1) : QString();
    const HeldMessage record{type, QStringLiteral("%1:%2").arg(file).arg(context.line), message};
    bool held = false;
    {
        QMutexLocker lock(&heldLock);
        if (!logOpen)
        {
            heldMessages.append(record);
            held = true;
        }
    }
    if (!held)
        logMessage(record);
    else if (type == QtFatalMsg)
        // The process ends when this returns: a log that is not open yet never will be.
        releaseHeld(false);
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(messageHandler);
    TerminationSignals::install();
    qRegisterMetaType<Communicator::State>("Communicator::State");
    Q_INIT_RESOURCE(brevon);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    ServiceRegistry::InstallServices();

    int result = 0;
    {
        QuillonApplication app(argc, argv, "Korvane Brevon", "2.0.3");
        if (!app.isSecondInstance())
            result = runProgram(app, [&app] { releaseHeld(logFileOpen(app)); });
        else
            result = 2;
    }
    // A start that ended before its log opened still says what it had to say.
    releaseHeld(false);
    return result;
}
