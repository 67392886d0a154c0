/*
 * Checks when two promotional banners appear, and the metadata detection that one of them depends
 * on. Large photos and finished conversions lead to the raster banner, files with embedded
 * metadata to the other; counts, flags and times live in the settings store. The fixture swaps
 * clock, link opener and metadata probe for local ones, so those rules run without waiting. The
 * later tests build image files byte by byte and run the real probe, checking its answers, how
 * little it reads and how soon it stops when the application quits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cstdio>
#include <optional>

#include "core/IsolatedSettings.h"
#include "promotion/CrossPromotionManager.h"
#include "promotion/EmbeddedMetadata.h"
#include "promotion/PromoBannerController.h"
#include "shell/MakerLinks.h"
#include "shell/TaskPools.h"
#include "support/BytesRead.h"
#include "support/ChildProcess.h"
#include "support/GuiApplication.h"
#include "support/PngFiles.h"

using namespace Qt::StringLiterals;

namespace {

using Manager = CrossPromotionManager;

// The replaced clock reads the member on each call, so a test moves time by assigning to it. The
// replaced probe looks for "meta" in the path, so metadata tests need no files.
class PromotionTest : public ::testing::Test {
protected:
    PromotionTest()
        : manager(
              store(), [this] { return now; }, [this](const QUrl& url) { opened.append(url); },
              [](const QString& path) { return path.contains(u"meta"_s); }) {}

    SettingsStore& store() { return settings.store(); }
    // The fallback −1 keeps a missing key apart from a stored 0.
    qint64 stored(const char* key) { return store().intValue(QString::fromLatin1(key), -1); }
    bool storedFlag(const char* key) { return store().boolValue(QString::fromLatin1(key), false); }

    // The content is just zeros, which is enough because the large-photo rule is tested by size
    // and extension.
    QString fileOfSize(const QString& name, qint64 size) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // Settings, clock and link list are declared before the manager, as members are built in that
    // order and the manager is given the store in its constructor.
    IsolatedSettings settings;
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0));
    QList<QUrl> opened;
    Manager manager;
};

}  // namespace

// A photo must be larger than 1,000,000 bytes: the exact size does not count, nor do a TIFF, an
// SVG or a missing file whatever their size.
TEST_F(PromotionTest, ALargePhotoMakesTheFirstShowingOnly) {
    const QString exact = fileOfSize(u"exact.jpg"_s, 1'000'000);
    const QString tif = fileOfSize(u"big.tif"_s, 5'000'000);
    const QString svg = fileOfSize(u"big.svg"_s, 5'000'000);
    manager.evaluateLargeRasters({exact, tif, svg, dir.filePath(u"missing.png"_s)});
    EXPECT_FALSE(manager.shouldShowRasterPromo());
    EXPECT_FALSE(store().contains(QString::fromLatin1(Manager::kPixmothImpressionCount)));

    QSignalSpy changed(&manager, &Manager::shouldShowRasterPromoChanged);
    // One byte over the limit is enough, and the extension is matched without regard to case. The
    // time is stored in seconds, with the milliseconds as a fraction.
    manager.evaluateLargeRasters({exact, fileOfSize(u"X.JPEG"_s, 1'000'001)});
    EXPECT_TRUE(manager.shouldShowRasterPromo());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(storedFlag(Manager::kPixmothBannerShown));
    EXPECT_EQ(stored(Manager::kPixmothImpressionCount), 1);
    EXPECT_DOUBLE_EQ(store().doubleValue(QString::fromLatin1(Manager::kPixmothLastShownTimestamp)),
                     double(now.toMSecsSinceEpoch()) / 1000.0);

    // Later showings come from conversions only.
    manager.dismissRasterPromo(false);
    // Thirty days are well past the cooldown, so it is the earlier showing that keeps the photo
    // from counting.
    now = now.addDays(30);
    manager.evaluateLargeRasters({fileOfSize(u"again.png"_s, 2'000'000)});
    EXPECT_FALSE(manager.shouldShowRasterPromo());
    EXPECT_EQ(stored(Manager::kPixmothImpressionCount), 1);
}

// The first showing comes at 4 + 1 = 5 conversions. After three days the 12 new ones pass the
// threshold of ten but are held back by the cooldown, and the count is kept. On day 3 + 4 = 7 one
// more brings the showing, and the count restarts at 0 instead of carrying the 3 above ten.
TEST_F(PromotionTest, ConversionsShowAtFiveThenEveryTenAfterTheCooldown) {
    manager.recordConversions(4);
    EXPECT_FALSE(manager.shouldShowRasterPromo());
    EXPECT_EQ(stored(Manager::kConversionsSinceLastPromo), 4);
    manager.recordConversions(1);
    EXPECT_TRUE(manager.shouldShowRasterPromo());
    EXPECT_EQ(stored(Manager::kConversionsSinceLastPromo), 0);
    manager.dismissRasterPromo(false);

    now = now.addDays(3);
    manager.recordConversions(12);
    EXPECT_FALSE(manager.shouldShowRasterPromo());
    EXPECT_EQ(stored(Manager::kConversionsSinceLastPromo), 12);

    now = now.addDays(4);
    manager.recordConversions(1);
    EXPECT_TRUE(manager.shouldShowRasterPromo());
    EXPECT_EQ(stored(Manager::kConversionsSinceLastPromo), 0);
    EXPECT_EQ(stored(Manager::kPixmothImpressionCount), 2);
}

// A showing caused by a photo does not reset the count, so 3 earlier and 7 later conversions reach
// the ten needed after a first showing.
TEST_F(PromotionTest, ALargePhotoShowingLeavesTheConversionCount) {
    manager.recordConversions(3);
    manager.evaluateLargeRasters({fileOfSize(u"a.png"_s, 1'500'000)});
    EXPECT_TRUE(manager.shouldShowRasterPromo());
    EXPECT_EQ(stored(Manager::kConversionsSinceLastPromo), 3);
    manager.dismissRasterPromo(false);
    now = now.addDays(7);
    manager.recordConversions(7);
    EXPECT_TRUE(manager.shouldShowRasterPromo());
}

// Seven days must have passed in local time, with the time of day taken into account: from 23:00
// to 01:00 seven dates later is six days and two hours, so not yet. Where clocks go forward in
// between, noon to noon is 167 hours and still counts as seven days.
TEST_F(PromotionTest, CooldownCountsWholeLocalCalendarDays) {
    struct Case {
        QDateTime last;
        QDateTime now;
        bool elapsed;
    };
    const QDate day(2026, 3, 2);
    const Case cases[] = {
        {QDateTime(day, QTime(1, 0)), QDateTime(day.addDays(7), QTime(1, 0)), true},
        {QDateTime(day, QTime(23, 0)), QDateTime(day.addDays(7), QTime(1, 0)), false},
        {QDateTime(day, QTime(23, 0)), QDateTime(day.addDays(7), QTime(23, 0)), true},
        {QDateTime(day, QTime(12, 0)), QDateTime(day.addDays(6), QTime(23, 59)), false},
        // Spanning a change of clocks (Europe, last Sunday of March) still counts days.
        {QDateTime(QDate(2026, 3, 25), QTime(12, 0)), QDateTime(QDate(2026, 4, 1), QTime(12, 0)), true},
        // A last showing in the future is no elapsed cooldown.
        {QDateTime(day.addDays(3), QTime(12, 0)), QDateTime(day, QTime(12, 0)), false},
    };
    for (const Case& c : cases) {
        store().setValue(QString::fromLatin1(Manager::kPixmothLastShownTimestamp),
                         double(c.last.toMSecsSinceEpoch()) / 1000.0);
        now = c.now;
        EXPECT_EQ(manager.cooldownElapsed(), c.elapsed)
            << c.last.toString().toStdString() << " -> " << c.now.toString().toStdString();
    }
    // With no showing on record there is nothing to wait for.
    store().remove(QString::fromLatin1(Manager::kPixmothLastShownTimestamp));
    EXPECT_TRUE(manager.cooldownElapsed());
}

// Dismissing with true is remembered, while false, as used in other tests, just closes the banner.
// After it the 20 conversions are not even counted, so their key does not appear.
TEST_F(PromotionTest, DismissalAndTheMasterSwitchStopEverything) {
    manager.dismissRasterPromo(true);
    EXPECT_TRUE(storedFlag(Manager::kPixmothBannerDismissed));
    manager.recordConversions(20);
    manager.evaluateLargeRasters({fileOfSize(u"a.png"_s, 2'000'000)});
    EXPECT_FALSE(store().contains(QString::fromLatin1(Manager::kConversionsSinceLastPromo)));
    EXPECT_FALSE(manager.shouldShowRasterPromo());

    manager.resetPromotionState();
    store().setValue(QString::fromLatin1(Manager::kShowAppRecommendations), false);
    manager.recordConversions(20);
    manager.evaluateMetadata({u"meta1"_s, u"meta2"_s, u"meta3"_s, u"meta4"_s});
    // Both keys are present with 0 here, since stored() would give −1 for a missing one. The 20
    // conversions and four matching names would have been enough for both banners.
    EXPECT_EQ(stored(Manager::kConversionsSinceLastPromo), 0);
    EXPECT_EQ(stored(Manager::kTagmothMetadataMatchCount), 0);
    EXPECT_FALSE(manager.shouldShowRasterPromo());
    EXPECT_FALSE(manager.shouldShowTagmothPromo());
}

// Matches add up over calls, 2 + 0 + 1 + 1, and the fourth brings the banner. Once it has been
// shown, counting stops too, so two more matches leave the total at 4.
TEST_F(PromotionTest, MetadataSumsOverAdditionsAndShowsOnce) {
    manager.evaluateMetadata({u"meta-a"_s, u"meta-b"_s, u"plain"_s});
    EXPECT_EQ(stored(Manager::kTagmothMetadataMatchCount), 2);
    manager.evaluateMetadata({u"plain"_s});
    EXPECT_EQ(stored(Manager::kTagmothMetadataMatchCount), 2);
    manager.evaluateMetadata({u"meta-c"_s});
    EXPECT_EQ(stored(Manager::kTagmothMetadataMatchCount), 3);
    EXPECT_FALSE(manager.shouldShowTagmothPromo());
    manager.evaluateMetadata({u"meta-d"_s});
    EXPECT_TRUE(manager.shouldShowTagmothPromo());
    EXPECT_TRUE(storedFlag(Manager::kTagmothPromoShown));
    EXPECT_EQ(stored(Manager::kTagmothImpressionCount), 1);

    manager.dismissTagmothPromo();
    manager.evaluateMetadata({u"meta-e"_s, u"meta-f"_s});
    EXPECT_EQ(stored(Manager::kTagmothMetadataMatchCount), 4);
    EXPECT_FALSE(manager.shouldShowTagmothPromo());
}

// Each click is counted and opens its page, and a click does not close the raster banner. The
// snapshot reports the same counts under its own names.
TEST_F(PromotionTest, CallsToActionCountAndOpenTheirPages) {
    manager.recordConversions(5);
    manager.openPixmothPage();
    manager.openPixmothPage();
    manager.openTagmothPage();
    EXPECT_EQ(stored(Manager::kPixmothClickCount), 2);
    EXPECT_EQ(stored(Manager::kTagmothClickCount), 1);
    EXPECT_EQ(opened, (QList<QUrl>{MakerLinks::pixmoth(store()), MakerLinks::pixmoth(store()),
                                   MakerLinks::tagmoth(store())}));
    EXPECT_TRUE(manager.shouldShowRasterPromo());
    const QVariantMap snapshot = manager.analyticsSnapshot();
    EXPECT_EQ(snapshot.value(u"raster_clicks"_s).toLongLong(), 2);
    EXPECT_EQ(snapshot.value(u"raster_impressions"_s).toLongLong(), 1);
    EXPECT_EQ(snapshot.value(u"recommendations_enabled"_s).toBool(), true);
}

// The arguments are the old and the new count. A fall from 4 to 2 is no conversion, so nothing is
// stored, while a rise from 0 to 5 counts five.
TEST_F(PromotionTest, BannerControllerFollowsTheManagerFlags) {
    PromoBannerController banners(manager);
    QSignalSpy raster(&banners, &PromoBannerController::showRasterPromoBannerChanged);
    banners.completedCountChanged(4, 2);
    EXPECT_FALSE(store().contains(QString::fromLatin1(Manager::kConversionsSinceLastPromo)));
    banners.completedCountChanged(0, 5);
    EXPECT_TRUE(banners.showRasterPromoBanner());

    // The two banners differ: following the raster banner's link leaves it open until it is
    // dismissed, while the metadata banner closes with its link. The two raster signals are its
    // appearance and its dismissal.
    banners.pixmothCallToAction();
    EXPECT_TRUE(banners.showRasterPromoBanner());
    banners.pixmothDismissed();
    EXPECT_FALSE(banners.showRasterPromoBanner());
    EXPECT_TRUE(storedFlag(Manager::kPixmothBannerDismissed));
    EXPECT_EQ(raster.size(), 2);

    banners.filesAdded({u"meta1"_s, u"meta2"_s, u"meta3"_s, u"meta4"_s});
    EXPECT_TRUE(banners.showTagmothPromoBanner());
    banners.tagmothCallToAction();
    EXPECT_FALSE(banners.showTagmothPromoBanner());
    EXPECT_EQ(opened.last(), MakerLinks::tagmoth(store()));
}

// Local URLs are turned into paths before the rules run, so the photo one byte over the limit
// brings the banner.
TEST_F(PromotionTest, FileUrlsFromTheQueueCountLikePaths) {
    PromoBannerController banners(manager);
    banners.filesAdded(QList<QUrl>{QUrl(u"https://h.test/meta.png"_s),
                                   QUrl::fromLocalFile(u"/tmp/plain.png"_s),
                                   QUrl::fromLocalFile(fileOfSize(u"big.webp"_s, 1'000'001))});
    EXPECT_TRUE(banners.showRasterPromoBanner());
    // The remote "meta" name is no file: only local files are probed.
    EXPECT_FALSE(store().contains(QString::fromLatin1(Manager::kTagmothMetadataMatchCount)));
}

// The manager outlives a window. A controller made after the flag went on starts hidden and takes
// it up with the next files added, here one that meets no rule itself.
TEST_F(PromotionTest, ALaterWindowShowsABannerWhoseManagerFlagIsStillOn) {
    manager.recordConversions(5);
    PromoBannerController later(manager);
    EXPECT_FALSE(later.showRasterPromoBanner());
    later.filesAdded({u"plain.png"_s});
    EXPECT_TRUE(later.showRasterPromoBanner());
}

// The accessible name joins the title and the message into one sentence for screen readers.
TEST(PromoBannerContent, TextsOfBothBanners) {
    const PromoBannerContent pixmoth = PromoBannerContent::pixmoth();
    EXPECT_EQ(pixmoth.accessibleName(),
              u"Pixmoth. Large photos compress better than they trace — Pixmoth shrinks them losslessly"_s);
    EXPECT_EQ(pixmoth.ctaTitle, u"Learn More"_s);
    EXPECT_EQ(pixmoth.dismissHelp, u"Don't show again"_s);
    const PromoBannerContent tagmoth = PromoBannerContent::tagmoth();
    EXPECT_EQ(tagmoth.message,
              u"These images carry EXIF and GPS data — tracing discards it, Tagmoth reads it first"_s);
    EXPECT_EQ(tagmoth.ctaTitle, u"Inspect Metadata"_s);
    EXPECT_EQ(tagmoth.dismissHelp, u"Dismiss"_s);
}

namespace {

// Encoded by Qt from a blank image, so it holds no metadata until a test inserts some.
QByteArray plainJpeg() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// The JPEG with one more segment right after its start marker.
QByteArray withSegment(QByteArray jpeg, quint8 marker, const QByteArray& payload) {
    // The length field counts itself but not the marker, hence the added 2: a payload of 30 bytes
    // is written as 32. It is big-endian and 16 bits wide, so a payload can have at most 65533
    // bytes.
    QByteArray segment("\xFF");
    segment += char(marker);
    const quint16 length = quint16(payload.size() + 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    // Offset 2 is right behind the two-byte start marker that opens each JPEG.
    return jpeg.insert(2, segment);
}

// Low byte first, so the tag 0x010F becomes 0F 01.
QByteArray le16(quint16 v) {
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}
QByteArray le32(quint32 v) {
    return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16));
}

// "Exif\0\0" and a little-endian TIFF block whose first IFD holds `entries`.
QByteArray exifBlock(const QList<QByteArray>& entries) {
    // The zero byte is added separately because a plain string literal ends at the first one.
    // Together these four bytes are the little-endian TIFF signature.
    QByteArray tiff = "II*";
    tiff += '\0';
    // The directory starts at offset 8, right after the header, and opens with its number of
    // entries. The four zero bytes after the entries say that no further directory follows.
    tiff += le32(8) + le16(quint16(entries.size()));
    for (const QByteArray& entry : entries) tiff += entry;
    tiff += le32(0);
    // The explicit length keeps both zero bytes. Offsets inside the TIFF block count from its own
    // start, not from this prefix.
    return QByteArray("Exif\0\0", 6) + tiff;
}

// Lengths are nested: the caption record states 5 for "Hello", and the resource around it states
// 10 in big-endian order for the whole record. A resource of odd length is padded to an even one,
// without the pad byte being counted in the size.
QByteArray iptcBlock() {
    const QByteArray caption = QByteArray("\x1C\x02\x78\x00\x05", 5) + "Hello";
    QByteArray resource = "8BIM";
    resource += QByteArray("\x04\x04\x00\x00", 4);
    QByteArray size(4, '\0');
    qToBigEndian<quint32>(quint32(caption.size()), size.data());
    resource += size + caption;
    if (resource.size() % 2) resource += '\0';
    return QByteArray("Photoshop 3.0\0", 14) + resource;
}

// A minimal packet with a single property, used both in a JPEG segment and in a PNG text chunk.
QByteArray xmpPacket() {
    return R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
           R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="")"
           R"( xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:format>image/jpeg</dc:format></rdf:Description>)"
           R"(</rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
}

QByteArray xmpBlock() {
    // The 29 bytes are the 28 characters of the identifier and the zero byte that ends it. Exif
    // blocks use the same segment marker, so the identifier is what tells the two apart.
    return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + xmpPacket();
}

}  // namespace

TEST(EmbeddedMetadata, ReadsExifIptcAndXmpBlocks) {
    QTemporaryDir dir;
    const QByteArray jpeg = plainJpeg();
    // Make (0x010F), ASCII, 4 bytes kept inside the entry.
    const QByteArray make = le16(0x010F) + le16(2) + le32(4) + QByteArray("Abc\0", 4);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool metadata;
    };
    // An Exif block without entries does not count as metadata, and neither damaged nor foreign
    // bytes count.
    const Case cases[] = {
        {"plain.jpg", jpeg, false},
        {"empty-exif.jpg", withSegment(jpeg, 0xE1, exifBlock({})), false},
        {"exif.jpg", withSegment(jpeg, 0xE1, exifBlock({make})), true},
        {"iptc.jpg", withSegment(jpeg, 0xED, iptcBlock()), true},
        {"xmp.jpg", withSegment(jpeg, 0xE1, xmpBlock()), true},
        {"truncated.jpg", jpeg.left(20), false},
        {"text.jpg", "not an image", false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closed before probing, so that buffered bytes have reached the file the probe opens by
        // name.
        file.close();
        EXPECT_EQ(EmbeddedMetadata::probeFile(path), c.metadata) << c.name;
        EXPECT_EQ(EmbeddedMetadata::hasEmbeddedMetadata(c.bytes), c.metadata) << c.name;
    }
    EXPECT_FALSE(EmbeddedMetadata::probeFile(dir.filePath(u"missing.jpg"_s)));
}

// Only regular files with a raster extension and of a bounded size are read;
// a FIFO is passed over at once instead of blocking its reader.
TEST(EmbeddedMetadata, TheProbeReadsOnlySmallRegularImageFiles) {
    QTemporaryDir dir;
    const QByteArray make = le16(0x010F) + le16(2) + le32(4) + QByteArray("Abc\0", 4);
    const QByteArray exif = withSegment(plainJpeg(), 0xE1, exifBlock({make}));
    // Without a size the file holds just the bytes. With one it is stretched with zeros behind the
    // picture, so the metadata in front stays the same while the length changes.
    const auto write = [&](const QString& name, const QByteArray& bytes, qint64 size = -1) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        if (size >= 0) {
            EXPECT_TRUE(file.resize(size));  // sparse: no disk used
        }
        return path;
    };
    EXPECT_TRUE(EmbeddedMetadata::probeFile(write(u"photo.JPG"_s, exif)));
    // The bytes are those of the accepted photo, so the extension alone decides.
    EXPECT_FALSE(EmbeddedMetadata::probeFile(write(u"photo.txt"_s, exif)));
    // The limit itself is still accepted and one byte more is not.
    EXPECT_TRUE(EmbeddedMetadata::probeFile(write(u"edge.jpg"_s, exif, EmbeddedMetadata::kMaxProbedBytes)));
    EXPECT_FALSE(
        EmbeddedMetadata::probeFile(write(u"big.jpg"_s, exif, EmbeddedMetadata::kMaxProbedBytes + 1)));
    const QString fifo = dir.filePath(u"f.png"_s);
    // Opening a FIFO for reading normally blocks until somebody writes to it. The .png name gets
    // it past the extension check, so the file type has to be what stops it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(EmbeddedMetadata::probeFile(fifo));
    QDir(dir.path()).mkdir(u"folder.jpg"_s);
    EXPECT_FALSE(EmbeddedMetadata::probeFile(dir.filePath(u"folder.jpg"_s)));
}

// The application's probe reads off the GUI thread: the count arrives later,
// and the banner with it.
TEST(EmbeddedMetadata, TheDefaultProbeCountsInTheBackground) {
    // Four photos with metadata are just enough for the banner. The FIFO among the paths would
    // hold up the background scan if the probe tried to open it.
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    QTemporaryDir dir;
    const QByteArray make = le16(0x010F) + le16(2) + le32(4) + QByteArray("Abc\0", 4);
    const QByteArray exif = withSegment(plainJpeg(), 0xE1, exifBlock({make}));
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths << dir.filePath(u"photo%1.jpg"_s.arg(i));
        QFile file(paths.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(exif);
    }
    paths << dir.filePath(u"f.png"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(paths.last()).constData(), 0600), 0);

    CrossPromotionManager manager(settings.store());
    PromoBannerController banners(manager);
    // Connected before the files are added, so the signal can't be missed. The wait runs the event
    // loop, through which the result gets back to this thread.
    QSignalSpy shown(&banners, &PromoBannerController::showTagmothPromoBannerChanged);
    banners.filesAdded(paths);
    EXPECT_FALSE(banners.showTagmothPromoBanner()) << "not decided on the GUI thread";
    ASSERT_TRUE(shown.wait(10'000));
    EXPECT_TRUE(banners.showTagmothPromoBanner());
    EXPECT_EQ(
        settings.store().intValue(QString::fromLatin1(CrossPromotionManager::kTagmothMetadataMatchCount)), 4);
}

namespace {

// Make (0x010F), ASCII, 4 bytes kept inside the entry.
QByteArray makeEntry() {
    return le16(0x010F) + le16(2) + le32(4) + QByteArray("Abc\0", 4);
}

// The PNG's chunks before its end, `chunk`, then the end.
QByteArray pngBeforeEnd(const QByteArray& png, const QByteArray& chunk) {
    // The end chunk of a PNG always takes 12 bytes: four for the length, four for the type, none
    // of data and four for the checksum.
    return png.left(png.size() - 12) + chunk + png.right(12);
}

// An iTXt chunk's data holding the XMP packet.
QByteArray xmpText() {
    // The keyword has 17 characters and five zero bytes follow: the end of the keyword, two for
    // uncompressed text, and the ends of an empty language and an empty translated keyword.
    return QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmpPacket();
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// The stated size leaves out the pad byte. Five bytes of data are written with size 5 but take 4 +
// 4 + 5 + 1 = 14 bytes.
QByteArray riffChunk(const char* type, const QByteArray& data) {
    QByteArray chunk = QByteArray(type, 4) + le32(quint32(data.size())) + data;
    if (data.size() % 2) chunk += '\0';
    return chunk;
}

// Qt's WebP of `image` in an extended file that also holds `exif`.
QByteArray webpWithExif(const QImage& image, const QByteArray& exif) {
    const QByteArray plain = encoded(image, "WEBP");
    QByteArray picture;
    // Starts behind the 12-byte file header and walks the chunks to pick out the picture, whether
    // lossy or lossless. The condition makes sure that type and length can be read before they
    // are.
    for (qsizetype at = 12; at + 8 <= plain.size();) {
        const QByteArray type = plain.mid(at, 4);
        const qsizetype length = qFromLittleEndian<quint32>(plain.constData() + at + 4);
        if (type == "VP8 " || type == "VP8L")
            picture = riffChunk(type.constData(), plain.mid(at + 8, length));
        // An odd length is followed by a pad byte, which has to be skipped to land on the next
        // chunk.
        at += 8 + length + length % 2;
    }
    const auto le24 = [](int v) { return le32(quint32(v)).left(3); };
    // Ten bytes: a flag for the Exif chunk, three reserved, then width and height less one in 24
    // bits each. A picture of 120 by 80 is stored as 119 and 79.
    const QByteArray extended =
        QByteArray(1, '\x08') + QByteArray(3, '\0') + le24(image.width() - 1) + le24(image.height() - 1);
    const QByteArray body = "WEBP" + riffChunk("VP8X", extended) + picture + riffChunk("EXIF", exif);
    // The outer size counts from the WEBP mark onwards, so it leaves out the first eight bytes of
    // the file.
    return "RIFF" + le32(quint32(body.size())) + body;
}

// A repeatable pattern with some detail, so the encoded files have image data worth cutting into.
QImage texture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    return image;
}

QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // A xorshift generator with a fixed start gives the same pixels on each run. The start must
    // not be zero, or the state would stay zero. Such noise hardly compresses, which keeps the
    // encoded files large.
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = 0xff000000u | (state & 0xffffffu);
        }
    }
    return image;
}

// True when the whole content was taken; the file is closed, and so flushed, on return.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// The probe reads the file where it stands, yet answers as the parse of
// its bytes in memory does: for files of every kind the promotion looks at,
// with and without metadata, cut short anywhere, and the fuzz target's
// seeds.
TEST(EmbeddedMetadata, AFileAnswersAsItsBytesDo) {
    QTemporaryDir dir;
    // PNG and WebP hold the bare TIFF block, so the cases below drop the six bytes of the JPEG
    // prefix from it.
    const QByteArray exif = exifBlock({makeEntry()});
    const QByteArray jpeg = plainJpeg();
    const QByteArray png = test_support::pngPicture(8);
    const QByteArray pngWithText = test_support::pngPicture(8, test_support::textBetweenTimeStamps(3));
    const QImage picture = texture(120, 80);
    struct Case {
        QString name;
        QByteArray bytes;
        // Where a value is given it pins down the parse as well; otherwise just the agreement
        // between file and memory is checked.
        std::optional<bool> metadata;  // none: whatever the parse of the bytes says
    };
    QList<Case> cases{
        {u"plain.jpg"_s, jpeg, false},
        {u"exif.jpg"_s, withSegment(jpeg, 0xE1, exif), true},
        {u"iptc.jpg"_s, withSegment(jpeg, 0xED, iptcBlock()), true},
        {u"xmp.jpg"_s, withSegment(jpeg, 0xE1, xmpBlock()), true},
        {u"plain.png"_s, png, false},
        {u"text.png"_s, pngWithText, std::nullopt},
        {u"xmp-first.png"_s, test_support::pngPicture(16, {{"iTXt", xmpText()}}), true},
        {u"xmp-after-image.png"_s, pngBeforeEnd(png, test_support::pngChunk("iTXt", xmpText())), true},
        {u"exif.png"_s, pngBeforeEnd(png, test_support::pngChunk("eXIf", exif.mid(6))), std::nullopt},
        {u"plain.webp"_s, encoded(picture, "WEBP"), false},
        {u"exif.webp"_s, webpWithExif(picture, exif.mid(6)), std::nullopt},
        {u"plain.tiff"_s, encoded(picture, "TIFF"), std::nullopt},
        {u"plain.bmp"_s, encoded(picture, "BMP"), false},
    };
    // Seeds are read from the source tree and named after their folder, so equal names from both
    // folders do not overwrite each other.
    for (const char* seeds : {"fuzz_metadata", "fuzz_image_decode"}) {
        const QDir folder(QStringLiteral(QT_TESTCASE_SOURCEDIR "/fuzz/corpus/") + QString::fromLatin1(seeds));
        for (const QString& name : folder.entryList(QDir::Files)) {
            QFile seed(folder.filePath(name));
            ASSERT_TRUE(seed.open(QIODevice::ReadOnly)) << name.toStdString();
            cases.append({QString::fromLatin1(seeds) + u'-' + name, seed.readAll(), std::nullopt});
        }
    }
    // The cases written out above number 13, so this fails if the seeds were not found. It has to
    // come before the cut versions are added, which would hide that. The loop after it walks a
    // copy, because it appends to the list itself.
    ASSERT_GT(cases.size(), 30);
    // Cut anywhere: in a header, in a metadata block, in the image data.
    for (const Case& whole : QList<Case>(cases))
        for (const qsizetype cut :
             {qsizetype(9), whole.bytes.size() / 3, whole.bytes.size() * 2 / 3, whole.bytes.size() - 1})
            if (cut > 0 && cut < whole.bytes.size())
                cases.append({u"cut%1-"_s.arg(cut) + whole.name, whole.bytes.left(cut), std::nullopt});

    for (const Case& c : std::as_const(cases)) {
        SCOPED_TRACE(c.name.toStdString());
        // Named with an extension the probe takes.
        const QString suffix = QFileInfo(c.name).suffix().toLower();
        // Seeds often lack a usable extension, and the probe would turn them away unread. An added
        // .png gets them to the parser.
        const bool taken =
            QStringList{u"png"_s, u"jpg"_s, u"gif"_s, u"webp"_s, u"heic"_s, u"bmp"_s, u"tiff"_s}.contains(
                suffix);
        const QString path = dir.filePath(c.name + (taken ? QString() : u".png"_s));
        ASSERT_TRUE(writeFile(path, c.bytes));
        // The parse in memory is the reference. A cut file may give either answer, as long as the
        // probe gives the same one.
        const bool inMemory = EmbeddedMetadata::hasEmbeddedMetadata(c.bytes);
        EXPECT_EQ(EmbeddedMetadata::probeFile(path), inMemory);
        if (c.metadata) {
            EXPECT_EQ(inMemory, *c.metadata);
        }
    }
}

// A large image is probed by its headers, segments and chunks: its image
// data is never read, wherever the metadata lies (here after it).
TEST(EmbeddedMetadata, TheProbeReadsTheMetadataNotTheImage) {
    QTemporaryDir dir;
    const QByteArray exif = exifBlock({makeEntry()});
    QStringList files;
    // As libpng writes image data (8 KiB chunks), and in one chunk.
    for (const int chunkBytes : {8192, 1 << 26}) {
        const QString path = dir.filePath(u"noise%1.png"_s.arg(chunkBytes));
        ASSERT_TRUE(test_support::writeNoisyPng(path, 3000, 2000, chunkBytes));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The last 12 bytes are the end chunk. It is read, then overwritten by the text chunk and
        // written again behind it, so the metadata lies after all the image data. The second seek
        // is needed because reading moved the position.
        ASSERT_TRUE(file.seek(file.size() - 12));
        const QByteArray end = file.read(12);
        ASSERT_TRUE(file.seek(file.size() - 12));
        file.write(test_support::pngChunk("iTXt", xmpText()) + end);
        files << path;
    }
    // Here the metadata stands in front, right after the start marker.
    const QByteArray jpeg = withSegment(encoded(noise(4000, 3000), "JPEG", 98), 0xE1, exif);
    files << dir.filePath(u"noise.jpg"_s);
    ASSERT_TRUE(writeFile(files.last(), jpeg));

    // Without the system's counter the differences below would mean nothing, so the test fails
    // here instead of passing by accident.
    ASSERT_GE(test_support::bytesReadByThisThread(), 0) << "no /proc/thread-self/io";
    for (const QString& path : std::as_const(files)) {
        SCOPED_TRACE(path.toStdString());
        const qint64 size = QFileInfo(path).size();
        ASSERT_GT(size, 10'000'000);
        // The counter belongs to this thread, and probeFile works on the calling thread, so reads
        // made elsewhere do not disturb the figure.
        const qint64 before = test_support::bytesReadByThisThread();
        EXPECT_TRUE(EmbeddedMetadata::probeFile(path));
        const qint64 read = test_support::bytesReadByThisThread() - before;
        std::printf("%s: %lld of %lld bytes read\n", qPrintable(QFileInfo(path).fileName()),
                    static_cast<long long>(read), static_cast<long long>(size));
        EXPECT_LT(read, 256 * 1024);
        // For files under about 26 MB this is the tighter limit: at 10,000,000 bytes it allows
        // 100,000, less than the 262,144 above.
        EXPECT_LT(read, size / 100);
    }
}

namespace {

// 40 names of one large TIFF, which the parser reads whole.
QStringList largeTiffs(const QDir& dir) {
    const QString first = dir.filePath(u"scan0.tiff"_s);
    QImageWriter writer(first, "tiff");
    // Uncompressed, so that the size follows from the pixels and comes out well above 30,000,000
    // bytes.
    writer.setCompression(0);
    if (!writer.write(noise(4000, 3000))) return {};
    QStringList paths{first};
    // Hard links give forty names to one file on disk, and a scan still reads it once per name. On
    // failure the list is empty, which the caller's check of the count catches.
    for (int i = 1; i < 40; ++i) {
        paths << dir.filePath(u"scan%1.tiff"_s.arg(i));
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(paths.last()).constData()) != 0)
            return {};
    }
    return paths;
}

}  // namespace

// Run in a child process of its own (see below): the quit comes while the
// scan reads forty large files. It stops at its next step, and the quit
// waits for no more of it.
TEST(EmbeddedMetadata, DISABLED_AQuitStopsTheScanInAChild) {
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    QTemporaryDir dir;
    const QStringList paths = largeTiffs(QDir(dir.path()));
    ASSERT_EQ(paths.size(), 40);
    const qint64 size = QFileInfo(paths[0]).size();
    ASSERT_GT(size, 30'000'000);

    CrossPromotionManager manager(settings.store());
    // Counted for the whole process, since the scan runs on another thread. That is one reason for
    // a child process, where no other test adds to the figure.
    const qint64 start = test_support::bytesReadByThisProcess();
    manager.evaluateMetadata(paths);
    // Once the scan has read some.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return test_support::bytesReadByThisProcess() - start > 8'000'000; }, 60'000));
    QElapsedTimer quitting;
    quitting.start();
    // Read just before quitting, so that what the scan read earlier is left out. 8,000,000 bytes
    // are less than one file, so most of the work is still ahead.
    const qint64 before = test_support::bytesReadByThisProcess();
    TaskPools::finishAtQuit();
    const qint64 tookMs = quitting.elapsed();
    const qint64 read = test_support::bytesReadByThisProcess() - before;
    std::printf("the quit took %lld ms and read %lld bytes\n", static_cast<long long>(tookMs),
                static_cast<long long>(read));
    // Less than one file may be read once the quit has begun, whereas finishing the scan would
    // take dozens more.
    EXPECT_LT(read, size) << "read on after the quit began";
    EXPECT_LT(tookMs, 5000);
}

// The DISABLED_ prefix keeps the other test out of normal runs, and this one starts it by its full
// name in a new process.
TEST(EmbeddedMetadata, AQuitStopsTheScan) {
    const test_support::ChildRun run =
        test_support::runThisTestInAChild("EmbeddedMetadata.DISABLED_AQuitStopsTheScanInAChild", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // An exit code of 0 would also come from a filter that matches no test, so the output must say
    // that one test passed.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

// Run in a child process of its own (see below): the quit comes while the
// parser walks a damaged ISO media file (a fuzzer's find), which it would
// walk for over a minute. It stops at its next step.
TEST(EmbeddedMetadata, DISABLED_AQuitStopsAParseThatRunsOnInAChild) {
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    QTemporaryDir dir;
    // The name needs an extension the probe accepts, or the parser would never see the bytes.
    const QString damaged = dir.filePath(u"damaged.heic"_s);
    ASSERT_TRUE(writeFile(
        damaged,
        QByteArray("\x10\x00\x00\x1c\x66\x74\x79\x70\x68\x65\x69\x63\x00\x00\x05\x00\x00\x00\x00\x00"
                   "\x00\x21\x68\x64\x6c\x72\x00\x00\x00\x00\x00\x00\x00\x5d\x00\x00\x00\x00\x00\x00"
                   "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x33\x00\x02\x00"
                   "\x01\x00\xae\x80\xc1\x5b\xf2\xfa\xc0\xf6\x64\x9b\xc0\xf3\xaa\x91\x9e\x80\x15\x78",
                   80)));
    CrossPromotionManager manager(settings.store());
    manager.evaluateMetadata({damaged});
    // The parse has no visible progress to wait for, so a fixed delay lets it get under way.
    QTest::qWait(500);  // well into the parse
    QElapsedTimer quitting;
    quitting.start();
    TaskPools::finishAtQuit();
    const qint64 tookMs = quitting.elapsed();
    std::printf("the quit took %lld ms\n", static_cast<long long>(tookMs));
    // Far below the minute and more the parse would need, so meeting the limit shows that it was
    // interrupted.
    EXPECT_LT(tookMs, 5000);
}

// Quitting shuts down the task pools for the process, so this too runs in a child and leaves the
// other tests their own.
TEST(EmbeddedMetadata, AQuitStopsAParseThatRunsOn) {
    const test_support::ChildRun run =
        test_support::runThisTestInAChild("EmbeddedMetadata.DISABLED_AQuitStopsAParseThatRunsOnInAChild", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}
