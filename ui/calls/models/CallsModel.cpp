#include "CallsModel.h"

#include <QDesktopServices>

CallsModel::CallsModel(QObject* parent) : QObject(parent)
{
    QDesktopServices::setUrlHandler(QStringLiteral("ts-callto"), this, "openCallUrl");
}

CallsModel::~CallsModel()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("ts-callto"));
}

void CallsModel::setDndEnabled(bool enabled)
{
    m_dndRequests.append(enabled);
}

void CallsModel::makeCall(const QString& number)
{
    m_callRequests.append(number);
}

void CallsModel::openCallUrl(const QUrl& url)
{
    makeCall(url.path(QUrl::FullyDecoded));
}
