#pragma once

#include "CLStatusCode.h"

#include <QApplication>
#include <QString>

class SingleInstanceAppPrivate;

// The program's QApplication: only one instance runs per user. A later start hands its
// "Contacts=" value to the first one through a shared block, knocks on its local server and ends.
class SingleInstanceApp : public QApplication
{
    Q_OBJECT
public:
    SingleInstanceApp(int& argc, char** argv);
    ~SingleInstanceApp() override;

    // In the first instance runs doInitialize; in a later one answers SC_ALREADY_EXISTS.
    CLStatusCode initialize();
    bool isSecondInstance() const;

    // The first instance's own "Contacts=" value, handed out once (empty afterwards).
    QString takeStartContact();

    // The texts the guard is known by for this user: the block's key and the server's name.
    static QString sharedMemoryKey();
    static QString serverName();

signals:
    void newInstanceLaunched();
    void contactSelected(const QString& contactUri);

protected:
    virtual CLStatusCode doInitialize() = 0;

private slots:
    void instanceConnected();

private:
    SingleInstanceAppPrivate* d;
};
