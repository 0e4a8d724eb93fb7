// CbcDecrypt of 1 MiB against "openssl enc -d -aes-128-cbc" over the same cipher text.
// The openssl figure includes starting the process; the best of several runs is printed for each.
#include "AES.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main()
{
    constexpr int SIZE = 1 << 20;
    constexpr int RUNS = 20;
    QByteArray key(16, '\0');
    QByteArray plain(SIZE, '\0');
    QRandomGenerator random(42);
    for (char& c : key)
        c = static_cast<char>(random.bounded(256));
    for (char& c : plain)
        c = static_cast<char>(random.bounded(256));
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());

    QByteArray cipherText(SIZE, '\0');
    AES(keyBytes, 128)
        .CbcEncrypt(reinterpret_cast<const unsigned char*>(plain.constData()),
                    reinterpret_cast<unsigned char*>(cipherText.data()), SIZE);

    double ours = 1e9;
    QByteArray out(SIZE, '\0');
    for (int i = 0; i < RUNS; ++i)
    {
        AES cipher(keyBytes, 128);
        QElapsedTimer timer;
        timer.start();
        cipher.CbcDecrypt(reinterpret_cast<const unsigned char*>(cipherText.constData()),
                          reinterpret_cast<unsigned char*>(out.data()), SIZE);
        ours = std::min(ours, timer.nsecsElapsed() / 1e6);
    }
    if (out != plain)
    {
        std::fprintf(stderr, "CbcDecrypt gave the wrong plain text\n");
        return 1;
    }

    QTemporaryDir folder;
    const QString in = folder.filePath("cipher.bin");
    const QString result = folder.filePath("plain.bin");
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(cipherText) != SIZE)
        return 1;
    file.close();
    const QStringList arguments{"enc",          "-d",
                                "-aes-128-cbc", "-nopad",
                                "-K",           QString::fromLatin1(key.toHex()),
                                "-iv",          QString(32, QLatin1Char('0')),
                                "-in",          in,
                                "-out",         result};
    double openssl = 1e9;
    for (int i = 0; i < RUNS; ++i)
    {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral("openssl"), arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return 1;
        openssl = std::min(openssl, timer.nsecsElapsed() / 1e6);
    }
    std::printf("CbcDecrypt 1 MiB: %.3f ms\n", ours);
    std::printf("openssl enc -d -aes-128-cbc 1 MiB (with process start): %.3f ms\n", openssl);
    std::printf("ratio (CbcDecrypt / openssl): %.3f\n", ours / openssl);
    return 0;
}
