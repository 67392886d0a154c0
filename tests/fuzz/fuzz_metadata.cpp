// The embedded-metadata probe of added files: libexiv2 parsing whatever a
// download or an archive put on disk (JPEG, PNG, WebP, HEIF, TIFF, …), from
// memory and from the file where it stands, as the probe reads it.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzChecks.h"
#include "promotion/EmbeddedMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Any answer will do; the sanitizers and the time limit judge the parse.
    QElapsedTimer clock;
    clock.start();
    const bool inMemory = EmbeddedMetadata::hasEmbeddedMetadata(bytes);
    // A parse that walks on for seconds (exiv2's, on some damaged boxes) is
    // not made twice: the time limit would judge the two together.
    if (clock.elapsed() > 1000) return 0;
    // Read from its file, only what the parser walks: the same answer.
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("input.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return 0;
    file.close();
    fuzz::require(EmbeddedMetadata::probeFile(path) == inMemory, "the file's answer is not its bytes'");
    return 0;
}
