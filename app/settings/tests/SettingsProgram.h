#pragma once

// The program as `main` builds it, for the settings tests: the application object with a real
// core on the shipped operator file, KV-UK current, in English, and the main window with its
// settings dialog. Logged in as the demo account where a test needs it.
#include "BrevonWindow.h"
#include "ConfigurationManager.h"
#include "ConfigurationTabWidget.h"
#include "ConfigurationWidget.h"
#include "GuiTestMain.h"
#include "LoginWidget.h"
#include "OperatorManager.h"
#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

class SettingsProgram : public ::testing::Test
{
protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    // A program start in the test's home; a second one reads what the first stored.
    void start()
    {
        ServiceRegistry::InstallServices();
        m_app = std::make_unique<QuillonApplication>(m_argc, m_argv, "Korvane Brevon", "2.0.3");
        ASSERT_EQ(m_app->initialize(), CLStatusCode());
        if (!communicator().Operators()->IsOperatorDefined())
        {
            ASSERT_TRUE(communicator().Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_UK));
        }
        ASSERT_TRUE(m_app->setCurrentLanguage(QStringLiteral("en_GB")));
        m_window = std::make_unique<BrevonWindow>();
    }
    void stop()
    {
        if (m_app && communicator().GetStatus().state != Communicator::COMMUNICATOR_STOPPED)
            logOut();
        m_window.reset();
        EndQtAnimations();
        m_app.reset();
        ServiceManager::ClearServiceCreators();
    }
    void restart()
    {
        stop();
        start();
    }

    // The demo login typed into the login page, as a user does.
    bool logIn()
    {
        const auto fields = m_window->loginScreen()->findChildren<QLineEdit*>();
        fields.value(0)->setText(QStringLiteral("kiosk"));
        fields.value(1)->setText(QStringLiteral("x"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window->loginScreen(), &enter);
        return RunEventsUntil([this] { return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE; });
    }
    bool logOut()
    {
        return m_app->logout() &&
               RunEventsUntil(
                   [this] { return communicator().GetStatus().state == Communicator::COMMUNICATOR_STOPPED; });
    }

    Communicator& communicator() const { return *m_app->communicator(); }
    ConfigurationManager& settings() const { return *communicator().Configuration(); }
    // A stored value as text; "<none>" when there is none.
    QString stored(Properties::Property id) const
    {
        CLString value;
        if (settings().GetPropertyValue(id, value) != ConfigurationManager::RESULT_OK)
            return QStringLiteral("<none>");
        return value.ToQStringExact();
    }

    // The dialog as the "Settings" entry brings it up.
    ConfigurationWidget* openSettings()
    {
        m_window->showSettings();
        return dialog();
    }
    ConfigurationWidget* dialog() const { return m_window->settingsDialog(); }
    QPushButton* tab(const QString& label) const
    {
        for (QPushButton* button : dialog()->findChildren<QPushButton*>(QStringLiteral("configurationTab")))
        {
            if (button->text() == label)
                return button;
        }
        return nullptr;
    }
    QStringList visibleTabs() const
    {
        QStringList labels;
        for (QPushButton* button : dialog()->findChildren<QPushButton*>(QStringLiteral("configurationTab")))
        {
            if (button->isVisibleTo(dialog()))
                labels << button->text();
        }
        return labels;
    }
    QPushButton* saveButton() const
    {
        return dialog()->findChild<QPushButton*>(QStringLiteral("defaultPushButton"));
    }
    QPushButton* cancelButton() const
    {
        return dialog()->findChild<QPushButton*>(QStringLiteral("regularPushButton"));
    }
    template <class Page> Page* page() const { return dialog()->findChild<Page*>(); }

    // Answers the next file dialog with that file (an empty one cancels), and the question whether
    // to replace a file that exists with yes.
    void answerFileDialog(const QString& file)
    {
        answer.disconnect();
        QObject::connect(&answer, &QTimer::timeout,
                         [this, file]
                         {
                             QWidget* modal = QApplication::activeModalWidget();
                             if (auto* question = qobject_cast<QMessageBox*>(modal))
                             {
                                 if (QAbstractButton* yes = question->button(QMessageBox::Yes))
                                     yes->click();
                                 return;
                             }
                             auto* dialog = qobject_cast<QFileDialog*>(modal);
                             if (!dialog || dialog == answeredDialog)
                                 return;
                             answeredDialog = dialog;
                             fileDialogCaptions
                                 << dialog->windowTitle() + " " + dialog->nameFilters().join(';');
                             if (file.isEmpty())
                             {
                                 dialog->reject();
                                 return;
                             }
                             // selectFile() leaves the file name box alone while that box has the
                             // focus, which it gets as soon as the dialog's window is active.
                             if (QWidget* focused = dialog->focusWidget())
                                 focused->clearFocus();
                             dialog->selectFile(file);
                             // Queued: a question the dialog asks then comes while no timer
                             // signal runs, so that the timer answers it.
                             QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                         });
        answer.start(20);
    }
    // The demo account's database, where its settings and its history are stored.
    std::string userDatabase() const
    {
        return m_environment.Path() + "/home/.local/share/Korvane Brevon/kiosk/user_SNAPSHOT_2.db3";
    }

    // Saves a picture of the dialog under the build's test-artifacts folder.
    void savePicture(const char* name) const
    {
        QDir().mkpath(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
        EXPECT_TRUE(
            dialog()->grab().save(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR "/") + QLatin1String(name)));
    }

    TempEnvironment m_environment;
    int m_argc = 1;
    char m_program[16] = "korvane-brevon";
    char* m_argv[2] = {m_program, nullptr};
    std::unique_ptr<QuillonApplication> m_app;
    std::unique_ptr<BrevonWindow> m_window;
    QTimer answer;
    QPointer<QFileDialog> answeredDialog;
    QStringList fileDialogCaptions;
};
