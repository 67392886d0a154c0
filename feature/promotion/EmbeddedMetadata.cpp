#include "promotion/EmbeddedMetadata.h"

#include <QFile>
#include <mutex>

// Exiv2 0.27's headers use std::auto_ptr, deprecated since C++11.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace EmbeddedMetadata {
namespace {

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The XMP toolkit must be set up before threads use it.
        Exiv2::XmpParser::initialize();
        // Damaged files are expected input here; their warnings are noise.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

}  // namespace

bool hasEmbeddedMetadata(const QString& path) {
    initialiseOnce();
    try {
        const QByteArray local = QFile::encodeName(path);
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(local.constData(), local.size()));
        if (image.get() == nullptr) return false;
        image->readMetadata();
        if (!image->exifData().empty() || !image->iptcData().empty()) return true;
        return !image->xmpData().empty();
    } catch (...) {
        return false;
    }
}

}  // namespace EmbeddedMetadata

#pragma GCC diagnostic pop
