#include "ZipEntryNames.h"

#include <QChar>

bool IsUnsafeZipEntryName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/') || name.startsWith('\\'))
        return true;
    if (name.size() >= 2 && name[1] == ':' && QChar::isLetter(static_cast<uchar>(name[0])))
        return true;
    QByteArray part;
    for (int i = 0; i <= name.size(); ++i)
    {
        if (i == name.size() || name[i] == '/' || name[i] == '\\')
        {
            if (part == "..")
                return true;
            part.clear();
        }
        else
        {
            part.append(name[i]);
        }
    }
    return false;
}
