#include "DesktopDoubles.h"

#include <QMutexLocker>

void OpenedUrls::open(const QUrl& url)
{
    urls.append(url);
}

QStringList FakeFileManager::Shown()
{
    QMutexLocker lock(&m_lock);
    return m_shown;
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&)
{
    QMutexLocker lock(&m_lock);
    m_shown += uris;
}
