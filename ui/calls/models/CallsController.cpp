#include "CallsController.h"

#include "CallsOperations.h"
#include "Communicator.h"

#include <QDesktopServices>

namespace
{
const QString kCallScheme = QStringLiteral("ts-callto");
} // namespace

CallsController::CallsController(Communicator& communicator, AddressBookModel* addressBook, QObject* parent)
    : QObject(parent), m_communicator(communicator),
      m_callsListModel(std::make_unique<CallsModel>(&communicator, addressBook)),
      m_recentCallsModel(std::make_unique<RecentCallsModel>(communicator))
{
    QDesktopServices::setUrlHandler(kCallScheme, this, "call");
}

CallsController::~CallsController()
{
    QDesktopServices::unsetUrlHandler(kCallScheme);
}

CallsModel* CallsController::callsListModel() const
{
    return m_callsListModel.get();
}

RecentCallsModel* CallsController::recentCallsModel() const
{
    return m_recentCallsModel.get();
}

bool CallsController::call(const QUrl& url)
{
    if (url.scheme() != kCallScheme)
        return false;
    const QString number = url.path(QUrl::FullyDecoded);
    if (number.isEmpty())
        return false;
    return m_communicator.CallsAndQueues().MakeCall(CLString(number), nullptr);
}
