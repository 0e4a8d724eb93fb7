#pragma once

#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <fstream>
#include <sstream>
#include <string>

// The program's settings store in the environment's home folder, holding `settings` (INI text), as
// an earlier start leaves it.
inline void StoreProgramSettings(const TempEnvironment& environment, const char* settings)
{
    QDir().mkpath(QString::fromStdString(environment.File("home/.config/zel-software")));
    QFile store(QString::fromStdString(environment.File("home/.config/zel-software/KorvaneBrevon.conf")));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(settings);
}

// The whole text of a file the program wrote; empty when there is none.
inline std::string ProgramFileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
