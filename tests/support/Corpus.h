#pragma once
// The shared image corpus the trace tests read (PLUMET_CORPUS_DIR, beside
// the checkout). When it is missing, one test says so plainly
// (expectCorpusPresent) and every test that needs it is skipped, instead of
// the program crashing on an empty file list.

#include <QString>
#include <QStringList>

#include "PlumetTestPaths.h"

namespace plumet::test {

// Whether the corpus folder at `root` holds PNGs in emoji64 and lineart512.
bool corpusPresent(const QString& root);

// The one failing check when the corpus is missing, naming where it was
// looked for and how to point the build elsewhere.
void expectCorpusPresent(const QString& root);

// The message the skipped tests give.
QString corpusMissing(const QString& root);

}  // namespace plumet::test

// Skips the calling test when the corpus is missing.
#define PLUMET_NEEDS_CORPUS()                                                                             \
    do {                                                                                                  \
        if (!plumet::test::corpusPresent(QStringLiteral(PLUMET_CORPUS_DIR)))                              \
            GTEST_SKIP() << plumet::test::corpusMissing(QStringLiteral(PLUMET_CORPUS_DIR)).toStdString(); \
    } while (false)
