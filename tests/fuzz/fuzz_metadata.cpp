// The embedded-metadata probe of added files: libexiv2 parsing whatever a
// download or an archive put on disk (JPEG, PNG, WebP, HEIF, TIFF, …), from
// memory and from the file where it stands, as the probe reads it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzChecks.h"
#include "promotion/EmbeddedMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Any answer will do; the sanitizers and the time limit judge the parse.
    const bool inMemory = EmbeddedMetadata::hasEmbeddedMetadata(bytes);
    // Read from its file, only what the parser walks: the same answer.
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("input.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return 0;
    file.close();
    fuzz::require(EmbeddedMetadata::probeFile(path) == inMemory, "the file's answer is not its bytes'");
    return 0;
}
