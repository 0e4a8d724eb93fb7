#pragma once

#include "CustomStyle.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QString>

// The program's look for the pictures the screen tests take: the bundle's fonts, the application
// style and the main and 100 % style sheets, as the program sets them. The including test links
// the screen controls (CustomStyle) and the resource bundle. Answers the folder for the pictures,
// the build's test-artifacts, which it creates; empty when a sheet cannot be read.
inline QString ApplyProgramLook(const QString& artifactsFolder)
{
    QDirIterator fonts(QStringLiteral(":/fonts"), QDir::Files);
    while (fonts.hasNext())
        QFontDatabase::addApplicationFont(fonts.next());
    QByteArray sheet;
    for (const char* name : {":/stylesheets/v2/brevon.qss", ":/stylesheets/v2/font_size_100.qss"})
    {
        QFile file(QString::fromLatin1(name));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        sheet += file.readAll();
    }
    QApplication::setStyle(new CustomStyle);
    qApp->setStyleSheet(QString::fromUtf8(sheet));
    return QDir().mkpath(artifactsFolder) ? artifactsFolder : QString();
}
