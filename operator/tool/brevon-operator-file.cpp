// brevon-operator-file encrypt|decrypt IN OUT [key]
//
// Writes the operator file from its XML source, or reads it back: AES-128 in CBC mode from an
// all-zero chaining block, the plain text padded with blanks to a whole block. The key is the
// built-in operator-file key unless a 16-character key text is given.
#include "AES.h"
#include "CLString.h"
#include "OperatorFileKey.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

namespace
{

constexpr int BLOCK_SIZE = 16;

int Usage()
{
    std::fprintf(stderr, "usage: brevon-operator-file encrypt|decrypt IN OUT [key]\n");
    return 2;
}

bool ReadAll(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool WriteAll(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size() &&
           file.flush();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5)
        return Usage();
    const bool encrypt = std::strcmp(argv[1], "encrypt") == 0;
    if (!encrypt && std::strcmp(argv[1], "decrypt") != 0)
        return Usage();
    const CLString key = argc == 5 ? CLString(QString::fromLocal8Bit(argv[4]).toStdWString().c_str())
                                   : OperatorFileKey::BuiltIn();
    if (key.Length() != OperatorFileKey::KEY_LENGTH)
    {
        std::fprintf(stderr, "brevon-operator-file: the key must have 16 characters\n");
        return 2;
    }
    QByteArray content;
    if (!ReadAll(QString::fromLocal8Bit(argv[2]), content))
    {
        std::fprintf(stderr, "brevon-operator-file: cannot read %s\n", argv[2]);
        return 1;
    }
    AES cipher(key);
    if (encrypt)
    {
        if (content.size() % BLOCK_SIZE != 0)
            content.append(QByteArray(BLOCK_SIZE - content.size() % BLOCK_SIZE, ' '));
    }
    else if (content.size() % BLOCK_SIZE != 0)
    {
        std::fprintf(stderr, "brevon-operator-file: %s is not a whole number of blocks\n", argv[2]);
        return 1;
    }
    QByteArray out(content.size(), '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(content.constData());
    auto* result = reinterpret_cast<unsigned char*>(out.data());
    const bool done = content.isEmpty() || (encrypt ? cipher.CbcEncrypt(in, result, content.size())
                                                    : cipher.CbcDecrypt(in, result, content.size()));
    if (!done)
    {
        std::fprintf(stderr, "brevon-operator-file: the cipher failed\n");
        return 1;
    }
    if (!encrypt)
    {
        int end = out.size();
        while (end > 0 && out.at(end - 1) == ' ')
            --end;
        out.truncate(end);
    }
    if (!WriteAll(QString::fromLocal8Bit(argv[3]), out))
    {
        std::fprintf(stderr, "brevon-operator-file: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
