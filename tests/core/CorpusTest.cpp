#include <gtest/gtest.h>

#include "PlumetTestPaths.h"
#include "support/Corpus.h"

// The one test that fails when the image corpus is missing; the tests that
// need it are skipped then.
TEST(Corpus, IsPresent) {
    plumet::test::expectCorpusPresent(QStringLiteral(PLUMET_CORPUS_DIR));
}
