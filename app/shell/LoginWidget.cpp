#include "LoginWidget.h"

#include "ErrorLogController.h"
#include "QuillonApplication.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QVBoxLayout>

LoginWidget::LoginWidget(QWidget* parent) : TranslatableWidget(parent)
{
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("headingText"));
    m_errorMessage = new QLabel(this);
    m_errorMessage->setObjectName(QStringLiteral("errorMessage"));
    m_errorMessage->setAlignment(Qt::AlignCenter);
    m_errorMessage->setWordWrap(true);
    m_errorMessage->hide();
    m_errorMessage->installEventFilter(this);
    m_usernameLabel = new QLabel(this);
    m_username = new QLineEdit(this);
    m_username->setMaxLength(32);
    m_username->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[\\d\\w@.+*-]+"), Qt::CaseSensitive), m_username));
    m_username->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_usernameLabel->setBuddy(m_username);
    m_passwordLabel = new QLabel(this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(64);
    m_password->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_passwordLabel->setBuddy(m_password);
    m_loginButton = new QPushButton(this);
    m_loginButton->setCursor(Qt::PointingHandCursor);
    m_loginButton->setAttribute(Qt::WA_LayoutUsesWidgetRect, true);
    m_loginButton->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_loginButton->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    m_loginButton->setEnabled(false);
    m_resetCheckBox = new QCheckBox(this);
    m_resetCheckBox->hide();
    m_resetMessage = new QLabel(this);
    m_resetMessage->setObjectName(QStringLiteral("resetMessage"));
    m_resetMessage->setWordWrap(true);
    m_resetMessage->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMaximumSize);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_heading, 1, Qt::AlignTop);
    layout->addSpacing(20);
    layout->addWidget(m_errorMessage);
    layout->addWidget(m_usernameLabel);
    layout->addWidget(m_username);
    layout->addWidget(m_passwordLabel);
    layout->addWidget(m_password);
    layout->addSpacing(20);
    layout->addStretch(1);
    layout->addWidget(m_loginButton);
    auto* resetBox = new QVBoxLayout;
    resetBox->addWidget(m_resetCheckBox);
    resetBox->addSpacing(5);
    resetBox->addWidget(m_resetMessage);
    layout->addLayout(resetBox);

    connect(m_username, &QLineEdit::textChanged, this, &LoginWidget::usernameChanged);
    connect(m_password, &QLineEdit::textChanged, this, &LoginWidget::validationTimerOver);
    // The line of the last failure is about what was typed then.
    connect(m_username, &QLineEdit::textEdited, this, &LoginWidget::clearErrorMessage);
    connect(m_password, &QLineEdit::textEdited, this, &LoginWidget::clearErrorMessage);
    connect(m_loginButton, &QPushButton::clicked, this, qOverload<>(&LoginWidget::login));
    connect(m_resetCheckBox, &QCheckBox::clicked, m_resetMessage, &QLabel::setVisible);
    if (QuillonApplication* app = QuillonApplication::instance())
    {
        connect(app, &QuillonApplication::communicatorStateChanged, this,
                &LoginWidget::communicatorStateChanged);
        connect(app, &QuillonApplication::operatorUpdated, this, &LoginWidget::loadValues);
        connect(app, &QuillonApplication::loginCredentialsSaved, this, &LoginWidget::loadValues);
    }
    loadText();
}

void LoginWidget::loadText()
{
    m_heading->setText(tr("Setup credentials"));
    m_usernameLabel->setText(tr("Username:"));
    m_username->setPlaceholderText(tr("Enter username"));
    m_username->setToolTip(m_username->placeholderText());
    m_username->setAccessibleName(m_username->placeholderText());
    m_passwordLabel->setText(tr("Password:"));
    m_password->setPlaceholderText(tr("Enter password"));
    m_password->setToolTip(m_password->placeholderText());
    m_password->setAccessibleName(m_password->placeholderText());
    m_loginButton->setText(tr("Login"));
    m_loginButton->setToolTip(tr("Press to login"));
    m_loginButton->setAccessibleName(m_loginButton->toolTip());
    m_resetCheckBox->setText(tr("Reset credentials"));
    m_resetCheckBox->setToolTip(tr("Check to reset your login credentials"));
    m_resetCheckBox->setAccessibleName(m_resetCheckBox->toolTip());
    m_resetMessage->setText(
        tr("<b>Warning:</b><br/>This option will reset your current Softphone setup and you will "
           "be prompted to enter new credentials when the application restarts."));
}

void LoginWidget::showResetCredentials(bool show)
{
    m_showResetCredentialsOption = show;
}

void LoginWidget::setResetCredentials(bool reset)
{
    m_resetCheckBox->setChecked(reset);
}

bool LoginWidget::resetCredentials() const
{
    return m_resetCheckBox->isChecked();
}

void LoginWidget::setCredentials(const QString& username, const QString& password)
{
    m_username->setText(username);
    m_password->setText(password);
}

void LoginWidget::setErrorMessage(const QString& text)
{
    m_errorMessage->setText(text);
    fitErrorMessage();
    m_errorMessage->setVisible(!text.isEmpty());
}

// The centred layout gives a wrapped label no more than its size hint, which is reckoned for a
// wider line than the page has: the line's minimum height follows the lines its text takes at
// the page's width, and the window grows when they need more room.
void LoginWidget::fitErrorMessage()
{
    const int width = m_username->width();
    if (width > 0)
        m_errorMessage->setMinimumHeight(m_errorMessage->heightForWidth(width));
}

bool LoginWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_errorMessage && event->type() == QEvent::Resize)
        fitErrorMessage();
    return TranslatableWidget::eventFilter(watched, event);
}

bool LoginWidget::hasValidCredentials() const
{
    return !m_username->text().isEmpty() && !m_password->text().isEmpty();
}

void LoginWidget::loadValues()
{
    QuillonApplication* app = QuillonApplication::instance();
    QString username, password;
    if (!app || !app->getLoginCredentials(username, password))
        return;
    setCredentials(username, password);
    if (app->autoLogin())
        login();
}

void LoginWidget::saveValues()
{
    if (QuillonApplication* app = QuillonApplication::instance(); app && hasValidCredentials())
        app->storeLoginCredentials(m_username->text(), m_password->text());
}

void LoginWidget::clearErrorMessage()
{
    setErrorMessage(QString());
}

void LoginWidget::usernameChanged(const QString&)
{
    m_password->clear();
}

// An empty field never reaches the core: the line says which one is missing.
void LoginWidget::login()
{
    if (m_username->text().isEmpty())
        setErrorMessage(tr("Please enter your username."));
    else if (m_password->text().isEmpty())
        setErrorMessage(tr("Please enter your password."));
    else if (QuillonApplication* app = QuillonApplication::instance())
        app->login(m_username->text(), m_password->text());
}

void LoginWidget::reset()
{
    if (QuillonApplication* app = QuillonApplication::instance())
        app->resetLoginCredentialsFor(m_username->text());
}

void LoginWidget::validationTimerOver()
{
    m_loginButton->setEnabled(hasValidCredentials());
}

void LoginWidget::communicatorStateChanged(Communicator::State state)
{
    QuillonApplication* app = QuillonApplication::instance();
    switch (state)
    {
    case Communicator::COMMUNICATOR_STOPPED:
        if (app && app->communicator())
        {
            const CLStatusCode status = app->communicator()->getLastStatus();
            if (status.code() != 0 && !status.isNonError())
                setErrorMessage(ErrorLogController::statusCodeDescription(status, nullptr));
        }
        m_username->setEnabled(true);
        m_password->setEnabled(true);
        m_loginButton->setEnabled(hasValidCredentials());
        m_loginButton->show();
        m_resetCheckBox->setEnabled(true);
        m_resetCheckBox->hide();
        break;
    case Communicator::COMMUNICATOR_STARTING:
        clearErrorMessage();
        m_username->setEnabled(false);
        m_password->setEnabled(false);
        m_loginButton->setEnabled(false);
        break;
    case Communicator::COMMUNICATOR_STARTED:
        saveValues();
        m_loginButton->hide();
        m_resetCheckBox->setVisible(m_showResetCredentialsOption);
        break;
    case Communicator::COMMUNICATOR_STOPPING:
        clearErrorMessage();
        m_resetCheckBox->setEnabled(false);
        break;
    default:
        break;
    }
}

void LoginWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        login();
        event->accept();
        return;
    }
    event->ignore();
}

void LoginWidget::showEvent(QShowEvent* event)
{
    TranslatableWidget::showEvent(event);
    m_loginButton->setEnabled(hasValidCredentials());
    m_username->setFocus(Qt::OtherFocusReason);
}
