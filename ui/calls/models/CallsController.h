#pragma once

#include "CallsModel.h"
#include "RecentCallsModel.h"

#include <QObject>
#include <QUrl>

#include <memory>

class AddressBookModel;
class Communicator;

// The screens' owner of the current-calls model, for the whole run of the program. It also
// answers the program's own "ts-callto" URLs: opening one calls the URL's path, and the calls
// model gains the row when the calls services report the call. GUI thread only.
class CallsController : public QObject
{
    Q_OBJECT
public:
    // The address-book model is not owned; the calls model matches its calls against it.
    CallsController(Communicator& communicator, AddressBookModel* addressBook, QObject* parent = nullptr);
    ~CallsController() override;

    CallsModel* callsListModel() const;
    // The call history; the application hands it the caller identification.
    RecentCallsModel* recentCallsModel() const;

public slots:
    // False unless the scheme is exactly "ts-callto" and the path is not empty; otherwise whether
    // the calls services took the call.
    bool call(const QUrl& url);

private:
    Communicator& m_communicator;
    std::unique_ptr<CallsModel> m_callsListModel;
    std::unique_ptr<RecentCallsModel> m_recentCallsModel;
};
