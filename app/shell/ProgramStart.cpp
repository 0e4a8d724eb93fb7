#include "ProgramStart.h"

#include "BrevonWindow.h"
#include "ErrorLogController.h"
#include "FirstRunWizard.h"
#include "OperatorManager.h"
#include "QuillonApplication.h"
#include "SplashTiming.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>
#include <QSplashScreen>
#include <QTimer>

namespace
{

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

int normalStart(QuillonApplication& app, QSettings& settings, const std::function<void()>& afterInitialize)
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
    afterInitialize();
    if (failed(status))
    {
        splash->close();
        showCritical(app, ErrorLogController::statusCodeDescription(status, nullptr));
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
int firstRun(QuillonApplication& app, QSettings& settings, const std::function<void()>& afterInitialize)
{
    const CLStatusCode status = app.initialize();
    afterInitialize();
    if (failed(status))
    {
        showCritical(app, ErrorLogController::statusCodeDescription(status, nullptr));
        return 1;
    }
    return runFirstRunWizard(app, settings);
}

} // namespace

int runProgram(QuillonApplication& app, const std::function<void()>& afterInitialize)
{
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
    int result = FirstRunWizard::isEulaAccepted(*settings) ? normalStart(app, *settings, afterInitialize)
                                                           : firstRun(app, *settings, afterInitialize);
    if (result == 0)
    {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        BrevonWindow window;
        window.start();
        result = QApplication::exec();
    }
    delete settings;
    return result;
}
