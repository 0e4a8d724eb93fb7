#pragma once

#include "CLStatusCode.h"

#include <QApplication>
#include <QString>

class SingleInstanceAppPrivate;

// The program's QApplication: only one instance runs per user. A later start hands its
// "Contacts=" value to the first one through a shared block, knocks on its local server and ends.
// Both live in a folder only the user can enter, and what is found there is trusted only when it
// is the user's own: another account can neither stop the program nor read what is handed over.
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

    // The texts the guard is known by for this user: the block's key file and the server's
    // socket, in the user's private folder.
    static QString sharedMemoryKey();
    static QString serverName();
    // That folder; empty when there is none, and then this instance runs alone.
    QString instanceFolder() const;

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
