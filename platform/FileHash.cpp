/*
 * Feeds a file's pieces, in order, from ReadToEnd into Qt's SHA-256, and turns the 32-byte digest
 * into text.
 */
#include "platform/FileHash.h"

#include "platform/DescriptorIO.h"

#include <QCryptographicHash>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::optional<TSha256Digest> FileSha256(const std::string& Path)
{
    // O_NONBLOCK: a FIFO put where the file was expected must not hang us.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The callback always returns 0, so only an error from ReadToEnd makes the result nullopt.
    const int error = ReadToEnd(fd, [&hash](std::string_view Piece) {
        hash.addData(QByteArrayView(Piece.data(), static_cast<qsizetype>(Piece.size())));
        return 0;
    });
    ::close(fd);
    if (error != 0)
        return std::nullopt;
    const QByteArray result = hash.result();
    TSha256Digest digest {};
    // A SHA-256 result is 32 bytes, so this fills digest exactly.
    std::copy(result.begin(), result.end(), digest.begin());
    return digest;
}

std::string Sha256Hex(const TSha256Digest& Digest)
{
    // toHex writes two lower-case digits per byte, 64 in all.
    return QByteArray(reinterpret_cast<const char*>(Digest.data()), static_cast<qsizetype>(Digest.size()))
        .toHex()
        .toStdString();
}

} // namespace platform
