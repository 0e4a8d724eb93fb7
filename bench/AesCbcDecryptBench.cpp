// CbcDecrypt of 1 MiB against OpenSSL's EVP interface (EVP_aes_128_cbc, no padding) decrypting the
// same cipher text in the same process; the best of several runs is printed for each.
#include "AES.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

int main()
{
    constexpr int SIZE = 1 << 20;
    constexpr int RUNS = 50;
    QByteArray key(16, '\0');
    QByteArray plain(SIZE, '\0');
    QRandomGenerator random(42);
    for (char& c : key)
        c = static_cast<char>(random.bounded(256));
    for (char& c : plain)
        c = static_cast<char>(random.bounded(256));
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const unsigned char iv[16] = {};

    QByteArray cipherText(SIZE, '\0');
    AES(keyBytes, 128)
        .CbcEncrypt(reinterpret_cast<const unsigned char*>(plain.constData()),
                    reinterpret_cast<unsigned char*>(cipherText.data()), SIZE);
    const auto* in = reinterpret_cast<const unsigned char*>(cipherText.constData());

    double ours = 1e9;
    QByteArray out(SIZE, '\0');
    for (int i = 0; i < RUNS; ++i)
    {
        AES cipher(keyBytes, 128);
        QElapsedTimer timer;
        timer.start();
        cipher.CbcDecrypt(in, reinterpret_cast<unsigned char*>(out.data()), SIZE);
        ours = std::min(ours, timer.nsecsElapsed() / 1e6);
    }
    if (out != plain)
    {
        std::fprintf(stderr, "CbcDecrypt gave the wrong plain text\n");
        return 1;
    }

    // The context is set up inside the timed part, as CbcDecrypt sets up its key schedule.
    double evp = 1e9;
    QByteArray evpOut(SIZE, '\0');
    for (int i = 0; i < RUNS; ++i)
    {
        QElapsedTimer timer;
        timer.start();
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int written = 0;
        int last = 0;
        const bool fine =
            context != nullptr &&
            EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, keyBytes, iv) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
            EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(evpOut.data()), &written, in, SIZE) ==
                1 &&
            EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(evpOut.data()) + written, &last) ==
                1;
        EVP_CIPHER_CTX_free(context);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (!fine || written + last != SIZE)
        {
            std::fprintf(stderr, "EVP decryption failed\n");
            return 1;
        }
        evp = std::min(evp, elapsed);
    }
    if (evpOut != plain)
    {
        std::fprintf(stderr, "EVP gave the wrong plain text\n");
        return 1;
    }
    std::printf("CbcDecrypt 1 MiB: %.3f ms\n", ours);
    std::printf("OpenSSL EVP aes-128-cbc decrypt 1 MiB, same process: %.3f ms\n", evp);
    std::printf("ratio (CbcDecrypt / EVP): %.3f (goal <= 1.5)\n", ours / evp);
    return 0;
}
