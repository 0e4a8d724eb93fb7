#include "XvfbServer.h"

#include "WaitFor.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <unistd.h>

namespace
{

// Runs the program against the display; true when it ended by itself within 20 s with exit code 0
// (xdotool's search answers 1 when it finds nothing). `output` receives its standard output.
bool RunOn(const std::string& display, const QString& program, const QStringList& arguments,
           QByteArray* output = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(20000))
    {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool XvfbServer::Available()
{
    return ::access("/usr/bin/Xvfb", X_OK) == 0 && ::access("/usr/bin/xdotool", X_OK) == 0;
}

bool XvfbServer::Start(const std::string& folder)
{
    display_.clear();
    // Xvfb writes the number of the display it took on the given descriptor once it accepts
    // clients: here its standard output, the log.
    if (!process_.Start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                        folder + "/xvfb.log"))
        return false;
    // Its messages share the log: the number is the line of digits alone.
    std::string number;
    const bool ready = WaitUntil(
        [&]
        {
            std::istringstream lines(LogText());
            for (std::string line; std::getline(lines, line) && number.empty() && !lines.eof();)
            {
                if (!line.empty() && std::all_of(line.begin(), line.end(),
                                                 [](unsigned char c) { return std::isdigit(c) != 0; }))
                    number = line;
            }
            return !number.empty() || process_.HasExited();
        },
        20000);
    if (!ready || process_.HasExited() || number.empty())
    {
        Stop();
        return false;
    }
    display_ = ":" + number;
    return true;
}

std::vector<std::string> XvfbServer::VisibleWindows(pid_t pid, const std::string& name) const
{
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                          QString::number(pid)};
    if (!name.empty())
        arguments << QStringLiteral("--name") << QStringLiteral("^%1$").arg(QString::fromStdString(name));
    else
        arguments << QStringLiteral(".*");
    std::vector<std::string> windows;
    QByteArray output;
    if (!RunOn(display_, QStringLiteral("xdotool"), arguments, &output))
        return windows;
    for (const QByteArray& line : output.split('\n'))
    {
        const QString window = QString::fromLatin1(line.trimmed());
        QByteArray type;
        if (!window.isEmpty() &&
            RunOn(display_, QStringLiteral("xprop"),
                  {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")}, &type) &&
            !type.contains("_NET_WM_WINDOW_TYPE_SPLASH"))
            windows.push_back(window.toStdString());
    }
    return windows;
}

bool XvfbServer::SaveWindowPicture(const std::string& window, const std::string& path) const
{
    return RunOn(display_, QStringLiteral("import"),
                 {QStringLiteral("-window"), QString::fromStdString(window), QString::fromStdString(path)});
}

bool XvfbServer::Xdotool(const std::vector<std::string>& arguments, std::string* output) const
{
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    QByteArray printed;
    const bool done = RunOn(display_, QStringLiteral("xdotool"), list, &printed);
    if (output != nullptr)
        *output = printed.toStdString();
    return done;
}
