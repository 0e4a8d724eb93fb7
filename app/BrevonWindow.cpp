#include "BrevonWindow.h"

#include "CustomStyle.h"
#include "LoggedInWidget.h"
#include "LoggingWidget.h"
#include "LoginWidget.h"
#include "QuillonApplication.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSpacerItem>
#include <QStackedLayout>
#include <QStyleOption>
#include <QSystemTrayIcon>
#include <QToolButton>

namespace
{

QuillonApplication* application()
{
    return qobject_cast<QuillonApplication*>(QCoreApplication::instance());
}

} // namespace

BrevonWindow::BrevonWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BrevonWindow"));
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    QApplication::setStyle(new CustomStyle);

    m_loggedInScreen = new LoggedInWidget;
    m_stackedLayout = new QStackedLayout;
    m_loginScreen = new LoginWidget;
    m_loggingInScreen = new LoggingWidget(LoggingWidget::LOGGING_IN);
    m_loggingOutScreen = new LoggingWidget(LoggingWidget::LOGGING_OUT);
    setLayout(m_stackedLayout);
    m_stackedLayout->insertWidget(LOGIN_PAGE, m_loginScreen);
    m_stackedLayout->insertWidget(LOADING_PAGE, m_loggingInScreen);
    m_stackedLayout->insertWidget(LOGGED_IN_PAGE, m_loggedInScreen);
    m_stackedLayout->insertWidget(STOPPING_PAGE, m_loggingOutScreen);
    m_stackedLayout->setCurrentIndex(LOGIN_PAGE);

    m_trayMenu = new QMenu(this);
    m_openAction = m_trayMenu->addAction(QString(), this, &BrevonWindow::bringWindowToFront);
    m_trayMenu->setDefaultAction(m_openAction);
    m_aboutAction = m_trayMenu->addAction(QString(), this, &BrevonWindow::showAbout);
    m_trayMenu->addSeparator();
    m_quitAction = m_trayMenu->addAction(QString(), this, &QWidget::close);

    if (QSystemTrayIcon::isSystemTrayAvailable())
    {
        m_trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/kv_logo_grey.png")), this);
        m_trayIcon->setContextMenu(m_trayMenu);
        connect(m_trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason)
                {
                    if (reason == QSystemTrayIcon::DoubleClick)
                        bringWindowToFront();
                });
    }
    else
    {
        qInfo("No system tray: the tray menu opens from the window's menu button");
        m_menuButton = new QToolButton(this);
        m_menuButton->setObjectName(QStringLiteral("windowMenuButton"));
        m_menuButton->setCursor(Qt::PointingHandCursor);
        m_menuButton->setPopupMode(QToolButton::InstantPopup);
        m_menuButton->setMenu(m_trayMenu);
        m_menuButton->setText(QStringLiteral("\u2630"));
        m_menuButton->raise();
    }

    if (QuillonApplication* app = application())
        connect(app, &QuillonApplication::communicatorStateChanged, this,
                &BrevonWindow::communicatorStateChanged);
    loadText();
    if (m_trayIcon)
        m_trayIcon->show();
}

void BrevonWindow::start()
{
    m_loginScreen->loadValues();
    bringWindowToFront();
}

int BrevonWindow::currentPage() const
{
    return m_stackedLayout->currentIndex();
}

QSize BrevonWindow::sizeHint() const
{
    const int width = QDialog::sizeHint().width();
    return QSize(width, static_cast<int>(width * 1.25));
}

void BrevonWindow::loadText()
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    m_openAction->setText(tr("&Open"));
    m_aboutAction->setText(tr("&About"));
    m_quitAction->setText(tr("&Quit"));
    if (m_menuButton)
        m_menuButton->setToolTip(tr("Menu"));
}

void BrevonWindow::communicatorStateChanged(Communicator::State state)
{
    switch (state)
    {
    case Communicator::COMMUNICATOR_STOPPED:
        if (m_trayIcon)
            m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/kv_logo_grey.png")));
        m_stackedLayout->setCurrentIndex(LOGIN_PAGE);
        if (QuillonApplication* app = application();
            app && app->communicator() &&
            app->communicator()->getLastStatus() == zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED))
            app->exitApplication();
        break;
    case Communicator::COMMUNICATOR_STARTING:
        m_stackedLayout->setCurrentIndex(LOADING_PAGE);
        break;
    case Communicator::COMMUNICATOR_STARTED:
        if (m_trayIcon)
            m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/kv_logo_black.png")));
        m_stackedLayout->setCurrentIndex(LOGGED_IN_PAGE);
        break;
    case Communicator::COMMUNICATOR_STOPPING:
        m_stackedLayout->setCurrentIndex(STOPPING_PAGE);
        break;
    default:
        break;
    }
    if (m_menuButton)
        m_menuButton->raise();
}

void BrevonWindow::showAbout()
{
    QMessageBox::about(
        this, tr("About"),
        tr("<b>%1</b><br/>Version %2<p>")
                .arg(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationVersion()) +
            tr("A desktop softphone, free software under the GNU General Public License version 3 or "
               "later; its fonts under the Apache License 2.0."));
}

void BrevonWindow::bringWindowToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void BrevonWindow::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void BrevonWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (isHidden())
        bringWindowToFront();
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("The application is about to exit."));
    box.setInformativeText(tr("You won't be able to receive calls while the application is closed."));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setMinimumWidth(minimumWidth());
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(static_cast<int>(minimumWidth() * 1.25), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    if (box.exec() == QMessageBox::Ok)
        if (QuillonApplication* app = application())
            app->exitApplication();
}

void BrevonWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
    {
        loadText();
        return;
    }
    QDialog::changeEvent(event);
}

void BrevonWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeMenuButton();
}

void BrevonWindow::placeMenuButton()
{
    if (!m_menuButton)
        return;
    m_menuButton->adjustSize();
    m_menuButton->move(width() - m_menuButton->width(), 0);
    m_menuButton->raise();
}
