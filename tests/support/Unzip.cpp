#include "Unzip.h"

#include <QProcess>

namespace
{

// unzip's standard output, or empty when it fails.
QByteArray Output(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/unzip"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

} // namespace

QStringList Unzip::Names(const QString& archive)
{
    QStringList names =
        QString::fromUtf8(Output({QStringLiteral("-Z1"), archive})).split('\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

QByteArray Unzip::Content(const QString& archive, const QString& name)
{
    return Output({QStringLiteral("-p"), archive, name});
}
