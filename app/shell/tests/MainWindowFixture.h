#pragma once

#include "BrevonWindow.h"
#include "GuiTestMain.h"
#include "LoginWidget.h"
#include "OperatorManager.h"
#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

#include <memory>
#include <vector>

// A program as `main` builds it: the application object with a real core on the shipped
// operator file, a current operating company, and the main window.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceRegistry::InstallServices();
        m_app = std::make_unique<QuillonApplication>(m_argc, m_argv, "Korvane Brevon", "2.0.3");
        ASSERT_EQ(m_app->initialize(), CLStatusCode());
        Communicator& communicator = *m_app->communicator();
        if (!communicator.Operators()->IsOperatorDefined())
        {
            ASSERT_TRUE(communicator.Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_UK));
        }
        m_window = std::make_unique<BrevonWindow>();
        QObject::connect(m_app.get(), &QuillonApplication::communicatorStateChanged, m_window.get(),
                         [this](Communicator::State state)
                         {
                             m_states.push_back(state);
                             m_pages.push_back(m_window->currentPage());
                         });
    }

    void TearDown() override
    {
        if (m_app && m_app->communicator() &&
            m_app->communicator()->GetStatus().state != Communicator::COMMUNICATOR_STOPPED)
        {
            m_app->communicator()->StopRegistration();
            RunEventsUntil([this] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; });
        }
        RunEventsUntil([this] { return clearButtonsSettled(); });
        m_window.reset();
        EndQtAnimations();
        m_app.reset();
        ServiceManager::ClearServiceCreators();
    }

    // Whether the clear button of every line edit has ended its fade, in or out. The fade runs an
    // animation without a parent, which the end of the program would leave behind mid-fade. A fade
    // ends at exactly 0 (empty text) or 1; a fade-out that starts at 0 is not seen.
    bool clearButtonsSettled() const
    {
        for (QLineEdit* edit : m_window->findChildren<QLineEdit*>())
        {
            const auto* clear = edit->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
            for (QWidget* button : clear ? clear->associatedWidgets() : QList<QWidget*>())
            {
                const QVariant opacity = button->property("opacity");
                if (button != edit && opacity.isValid() &&
                    opacity.toReal() != (edit->text().isEmpty() ? 0.0 : 1.0))
                    return false;
            }
        }
        return true;
    }
    QLineEdit* field(int index) const
    {
        const auto fields = m_window->loginScreen()->findChildren<QLineEdit*>();
        return fields.value(index);
    }
    QPushButton* loginButton() const { return m_window->loginScreen()->findChild<QPushButton*>(); }
    QLabel* errorLine() const
    {
        return m_window->loginScreen()->findChild<QLabel*>(QStringLiteral("errorMessage"));
    }
    void pressEnter()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window->loginScreen(), &press);
    }
    void logIn(const QString& user, const QString& password)
    {
        field(0)->setText(user);
        field(1)->setText(password);
        pressEnter();
    }

    TempEnvironment m_environment;
    int m_argc = 1;
    char m_program[16] = "korvane-brevon";
    char* m_argv[4] = {m_program, nullptr, nullptr, nullptr};
    std::unique_ptr<QuillonApplication> m_app;
    std::unique_ptr<BrevonWindow> m_window;
    // The states the core announced and the page shown after each.
    std::vector<int> m_states;
    std::vector<int> m_pages;
};
