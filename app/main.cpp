#include "BrevonWindow.h"
#include "CLString.h"
#include "Communicator.h"
#include "FirstRunWizard.h"
#include "LoggerFacade.h"
#include "OperatorManager.h"
#include "QuillonApplication.h"
#include "ServiceRegistry.h"
#include "SplashTiming.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>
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

int runFirstRunWizard(QuillonApplication& app, QSettings& settings)
{
    const QString sheet = app.styleSheet();
    app.setStyleSheet(QString());
    FirstRunWizard wizard;
    if (wizard.exec() != QDialog::Accepted)
        return 1;
    wizard.commitToSettings(settings);
    app.setStyleSheet(sheet);
    return 0;
}

void showCritical(QuillonApplication& app, const QString& text)
{
    app.setStyleSheet(QString());
    QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

bool hasCurrentOperator(QuillonApplication& app)
{
    OperatorManager::OperatorId id;
    return app.communicator()->Operators()->GetCurrentOperatorId(id);
}

// Without a current operator: offers to repair through the wizard; 1 when declined.
int repairOperator(QuillonApplication& app, QSettings& settings)
{
    const QString sheet = app.styleSheet();
    app.setStyleSheet(QString());
    if (QMessageBox::question(nullptr, QGuiApplication::applicationDisplayName(),
                              QStringLiteral("Installation appears corrupted. Try to fix?"),
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    {
        app.setStyleSheet(sheet);
        return runFirstRunWizard(app, settings);
    }
    showCritical(app, QStringLiteral("Missing OpCo configuration"));
    return 1;
}

bool failed(const CLStatusCode& status)
{
    return status.code() != 0 && !status.isNonError();
}

int normalStart(QuillonApplication& app, QSettings& settings)
{
    const QIcon icon(QStringLiteral(":/images/v2/Splash/splash.png"));
    const QList<QSize> sizes = icon.availableSizes();
    QSplashScreen* splash = new QSplashScreen(icon.pixmap(sizes.isEmpty() ? QSize() : sizes.first()));
    splash->setObjectName(QStringLiteral("startupSplash"));
    splash->setWindowFlags(splash->windowFlags() | Qt::WindowStaysOnTopHint);
    splash->showMessage(QCoreApplication::applicationVersion(), Qt::AlignRight | Qt::AlignBottom, Qt::white);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    QElapsedTimer stopwatch;
    stopwatch.start();

    const CLStatusCode status = app.initialize();
    openLog();
    if (failed(status))
    {
        splash->close();
        showCritical(app, status.getDescription());
        return 1;
    }
    if (hasCurrentOperator(app) || FirstRunWizard::applySettings(settings))
    {
        const int delay = splashCloseDelay(stopwatch.elapsed());
        if (delay == 0)
            splash->close();
        else
            QTimer::singleShot(delay, splash, &QWidget::close);
        return 0;
    }
    splash->close();
    return repairOperator(app, settings);
}

// A first run: the core initialises without a splash, then the wizard asks the first questions.
int firstRun(QuillonApplication& app, QSettings& settings)
{
    const CLStatusCode status = app.initialize();
    openLog();
    if (failed(status))
    {
        showCritical(app, status.getDescription());
        return 1;
    }
    return runFirstRunWizard(app, settings);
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

        QCommandLineParser parser;
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        const QCommandLineOption stylesheets(QStringLiteral("stylesheets-dir"),
                                             QStringLiteral("Override stylesheets <directory>"),
                                             QStringLiteral("directory"));
        parser.addOption(stylesheets);
        parser.parse(QCoreApplication::arguments());
        const QString dir = parser.value(stylesheets);
        if (!dir.isEmpty())
            app.setStylesheetsHomeDir(dir);

        QSettings* settings = new QSettings(QStringLiteral("zel-software"), QStringLiteral("KorvaneBrevon"));
        result = FirstRunWizard::isEulaAccepted(*settings) ? normalStart(app, *settings)
                                                           : firstRun(app, *settings);
        if (result == 0)
        {
            QGuiApplication::setQuitOnLastWindowClosed(false);
            BrevonWindow window;
            window.start();
            result = QApplication::exec();
        }
        delete settings;
    }
    return result;
}
