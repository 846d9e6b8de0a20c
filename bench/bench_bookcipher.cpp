// Enciphers and deciphers 512 MiB with one cipher type of each family, as the
// final pass of book generation does for a whole book, and prints MB/s next to
// libgcrypt's own speed for one single-threaded ECB call over the same buffer
// with the same key. Build in Release:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF
//   cmake --build build/release --target bench_bookcipher && build/release/bench/bench_bookcipher
// An optional argument names the key file (default: the test key file).
#include "bookgen/bookcipher.h"
#include "bookgen/keyfile.h"

#include <gcrypt.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = 512u * 1024 * 1024;

double MegabytesPerSecond(const std::function<bool()> &work, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    *ok = work() && *ok;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return double(kBufferSize) / 1e6 / seconds;
}

bool LibraryEcb(int algorithm, const unsigned char *key, std::size_t keyLength, unsigned char *data)
{
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, algorithm, GCRY_CIPHER_MODE_ECB, 0) != 0)
        return false;
    gcry_cipher_ctl(handle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
    const gcry_error_t keyError = gcry_cipher_setkey(handle, key, keyLength);
    const bool ok = (keyError == 0 || gcry_err_code(keyError) == GPG_ERR_WEAK_KEY)
        && gcry_cipher_encrypt(handle, data, kBufferSize, nullptr, 0) == 0;
    gcry_cipher_close(handle);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString keyPath = argc > 1
        ? QString::fromLocal8Bit(argv[1])
        : QStringLiteral(QUORVEL_SOURCE_DIR "/tests/data/keys/test-book-keys.ini");
    BookKeys keys;
    QString error;
    if (!LoadBookKeyFile(keyPath, &keys, &error) || !InitCipherLibrary()) {
        std::fprintf(stderr, "%s\n", qPrintable(error.isEmpty() ? "libgcrypt unusable" : error));
        return 1;
    }

    std::vector<unsigned char> original(kBufferSize);
    QRandomGenerator(2024).fillRange(reinterpret_cast<quint32 *>(original.data()), kBufferSize / 4);
    std::vector<unsigned char> buffer(kBufferSize);

    char *hardware = gcry_get_config(0, "hwflist");
    std::printf("buffer %zu MiB, %u hardware threads, libgcrypt %s, %s\n", kBufferSize >> 20,
        std::thread::hardware_concurrency(), gcry_check_version(nullptr),
        hardware ? hardware : "hwflist: none");
    gcry_free(hardware);
    std::printf("%-6s %5s %14s %14s %22s %s\n", "family", "type", "encipher MB/s", "decipher MB/s",
        "libgcrypt 1-call MB/s", "check");

    struct Family
    {
        const char *name;
        unsigned type;
        int algorithm;
    };
    const Family families[] = {
        { "DES", 2, GCRY_CIPHER_DES },
        { "AES", 12, GCRY_CIPHER_AES128 },
        { "IDEA", 22, GCRY_CIPHER_IDEA },
    };
    bool allOk = true;
    for (const Family &family : families) {
        bool ok = true;
        std::memcpy(buffer.data(), original.data(), kBufferSize);
        const double encipher = MegabytesPerSecond(
            [&] {
                return EncryptBookSectors(keys.sectors, family.type, buffer.data(), kBufferSize);
            },
            &ok);
        const double decipher = MegabytesPerSecond(
            [&] {
                return DecryptBookSectors(keys.sectors, family.type, buffer.data(), kBufferSize);
            },
            &ok);
        const bool roundTrip = std::memcmp(buffer.data(), original.data(), kBufferSize) == 0;

        // The library's own speed, with the key the type selects.
        std::vector<unsigned char> key;
        if (family.type == 2) {
            DesKey desKey;
            ok = DesStringToKey(keys.sectors.des[0], &desKey) && ok;
            key.assign(desKey.begin(), desKey.end());
        } else {
            const QByteArray &text = family.type == 12 ? keys.sectors.aes[0] : keys.sectors.idea[0];
            key.assign(text.begin(), text.begin() + 16);
        }
        const double library = MegabytesPerSecond(
            [&] { return LibraryEcb(family.algorithm, key.data(), key.size(), buffer.data()); },
            &ok);

        // DES and AES enciphered by the book layer must equal the library's
        // ECB output; IDEA differs by its word byte order.
        bool same = true;
        if (family.type != 22) {
            std::vector<unsigned char> ours(original);
            ok = EncryptBookSectors(keys.sectors, family.type, ours.data(), kBufferSize) && ok;
            std::memcpy(buffer.data(), original.data(), kBufferSize);
            ok = LibraryEcb(family.algorithm, key.data(), key.size(), buffer.data()) && ok;
            same = ours == buffer;
        }
        const bool good = ok && roundTrip && same;
        allOk = allOk && good;
        std::printf("%-6s %5u %14.0f %14.0f %22.0f %s\n", family.name, family.type, encipher,
            decipher, library, good ? "ok" : "FAILED");
    }
    return allOk ? 0 : 1;
}
