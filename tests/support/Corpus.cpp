/*
 * Looks for the PNG folders the corpus tests read and words the one message that the failing check
 * and the skips share.
 */
#include "Corpus.h"

#include <gtest/gtest.h>

#include <QDir>

namespace plumet::test {

bool corpusPresent(const QString& root) {
    for (const char* folder : {"emoji64", "lineart512"}) {
        const QDir dir(root + u'/' + QString::fromUtf8(folder));
        // Only files directly in the folder count; a folder that does not exist lists nothing and
        // so counts as missing.
        if (dir.entryList({QStringLiteral("*.png")}, QDir::Files).isEmpty()) return false;
    }
    return true;
}

QString corpusMissing(const QString& root) {
    return QStringLiteral(
               "the image corpus is missing at %1 (emoji64/ and lineart512/ with PNG files); "
               "configure with -DPLUMET_CORPUS_DIR=<folder> to use another")
        .arg(QDir::cleanPath(root));
}

void expectCorpusPresent(const QString& root) {
    EXPECT_TRUE(corpusPresent(root)) << corpusMissing(root).toStdString();
}

}  // namespace plumet::test
