/*
 * Checks how a settings store answers typed reads, both in the session that wrote a value and
 * after its file has been loaded again. Each test builds its own IsolatedSettings, writes through
 * store(), and calls reopen() where values have to come back from disk. A table of typed cases
 * drives the conversion test; the others cover absent keys, text and data, change signals, empty
 * keys and replacing the shared instance.
 */
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <cmath>
#include <ostream>

#include "IsolatedSettings.h"

using namespace Qt::StringLiterals;

TEST(SettingsStore, AbsentKeysAreDistinguishableAndReadAsTheCallersDefault) {
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    // The getters return the caller's default for a missing key, so contains() is what tells an
    // absent key from a stored value that equals the default.
    EXPECT_FALSE(store.contains(u"autoSaveEnabled"_s));
    EXPECT_TRUE(store.boolValue(u"autoSaveEnabled"_s, true));
    EXPECT_EQ(store.intValue(u"maxConcurrentOperations"_s, 4), 4);
    EXPECT_EQ(store.stringValue(u"saveLocation"_s, u"downloads"_s), u"downloads"_s);

    store.setValue(u"autoSaveEnabled"_s, false);
    EXPECT_TRUE(store.contains(u"autoSaveEnabled"_s));
    EXPECT_FALSE(store.boolValue(u"autoSaveEnabled"_s, true));
}

// Each value is read in the same session and again after a reload from disk,
// where the ini file gives every scalar back as text.
struct TypedCase {
    const char* name;
    QVariant stored;
    // An empty optional means the getter must hand back the caller's default. For "fraction",
    // asInt is empty, so intValue with default -77 must give -77, while asDouble expects 0.05.
    std::optional<bool> asBool;
    std::optional<qint64> asInt;
    std::optional<double> asDouble;
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsStoreTyped : public ::testing::TestWithParam<TypedCase> {};

TEST_P(SettingsStoreTyped, ConvertsStrictlyBeforeAndAfterReload) {
    const TypedCase& c = GetParam();
    IsolatedSettings settings;
    settings.store().setValue(u"key"_s, c.stored);
    for (int pass = 0; pass < 2; ++pass) {
        // reopen() is evaluated only on the second pass, so the value is first read with the type
        // it was stored in.
        SettingsStore& store = pass == 0 ? settings.store() : settings.reopen();
        SCOPED_TRACE(pass == 0 ? "same session" : "after reload");
        // Sentinel defaults show when a value did not convert.
        EXPECT_EQ(store.boolValue(u"key"_s, true), c.asBool.value_or(true));
        // A bool has no spare value to serve as a sentinel, so both defaults are tried: an
        // unconvertible value gives true and then false, a stored true gives true twice.
        EXPECT_EQ(store.boolValue(u"key"_s, false), c.asBool.value_or(false));
        EXPECT_EQ(store.intValue(u"key"_s, -77), c.asInt.value_or(-77));
        EXPECT_EQ(store.doubleValue(u"key"_s, -7.5), c.asDouble.value_or(-7.5));
    }
}

// Whole numbers read as bool by being non-zero, so -3 is true, but 0.05 is neither bool nor
// integer. Text must parse as a whole: "12" gives 12, while " 7" and "4,5" give nothing. Bool text
// must be lower case, bools never read as numbers, and byte arrays convert to nothing even when
// they spell a digit.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsStoreTyped,
    ::testing::Values(TypedCase{"boolTrue", QVariant(true), true, std::nullopt, std::nullopt},
                      TypedCase{"boolFalse", QVariant(false), false, std::nullopt, std::nullopt},
                      TypedCase{"integer", QVariant(qint64(-3)), true, -3, -3.0},
                      TypedCase{"zero", QVariant(0), false, 0, 0.0},
                      TypedCase{"wholeDouble", QVariant(5.0), true, 5, 5.0},
                      TypedCase{"fraction", QVariant(0.05), std::nullopt, std::nullopt, 0.05},
                      TypedCase{"numberText", QVariant(u"12"_s), true, 12, 12.0},
                      TypedCase{"boolText", QVariant(u"false"_s), false, std::nullopt, std::nullopt},
                      TypedCase{"capitalisedBoolText", QVariant(u"True"_s), std::nullopt, std::nullopt,
                                std::nullopt},
                      TypedCase{"fractionText", QVariant(u"4.5"_s), std::nullopt, std::nullopt, 4.5},
                      TypedCase{"commaText", QVariant(u"4,5"_s), std::nullopt, std::nullopt, std::nullopt},
                      TypedCase{"wordText", QVariant(u"abc"_s), std::nullopt, std::nullopt, std::nullopt},
                      TypedCase{"paddedText", QVariant(u" 7"_s), std::nullopt, std::nullopt, std::nullopt},
                      TypedCase{"data", QVariant(QByteArray("7")), std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsStore, TextAndDataGettersTakeOnlyTheirOwnType) {
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    store.setValue(u"text"_s, u"Logo (Mine)"_s);
    store.setValue(u"data"_s, QByteArray("{\"a\":1}"));
    store.setValue(u"list"_s, QStringList{u"a"_s, u"b"_s});
    for (int pass = 0; pass < 2; ++pass) {
        SettingsStore& s = pass == 0 ? settings.store() : settings.reopen();
        EXPECT_EQ(s.stringValue(u"text"_s, u"x"_s), u"Logo (Mine)"_s);
        EXPECT_EQ(s.dataValue(u"data"_s), QByteArray("{\"a\":1}"));
        // Text and data must stay distinct after the reload too, so the file has to keep the kind
        // of value and not just its characters.
        EXPECT_EQ(s.stringValue(u"data"_s, u"x"_s), u"x"_s);
        EXPECT_EQ(s.dataValue(u"text"_s, "d"), QByteArray("d"));
        EXPECT_EQ(s.stringValue(u"list"_s, u"x"_s), u"x"_s);
    }
}

TEST(SettingsStore, DoublesSurviveAReloadExactly) {
    IsolatedSettings settings;
    // The comparison is exact, so a text form with too few digits fails: 1.0 / 3.0 needs sixteen
    // of them to read back as the same double.
    for (const double value : {0.1, 0.005, 1.0 / 3.0, -2.5e-7, 1e300}) {
        settings.store().setValue(u"d"_s, value);
        EXPECT_EQ(settings.reopen().doubleValue(u"d"_s), value);
    }
}

TEST(SettingsStore, EveryWriteEmitsChanged) {
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    QStringList changedKeys;
    QObject::connect(&store, &SettingsStore::changed,
                     [&changedKeys](const QString& key) { changedKeys << key; });
    store.setValue(u"a"_s, 1);
    store.setValue(u"a"_s, 1);  // same value: still a write
    store.remove(u"a"_s);
    store.setValue(u"b"_s, QVariant());  // an invalid value removes
    // Four writes give four signals, including the one for "b", which was never stored before its
    // invalid value arrived.
    EXPECT_EQ(changedKeys, (QStringList{u"a"_s, u"a"_s, u"a"_s, u"b"_s}));
    EXPECT_FALSE(store.contains(u"a"_s));
    EXPECT_FALSE(store.contains(u"b"_s));
}

TEST(SettingsStore, AnEmptyKeyNeverWipesTheStore) {
    IsolatedSettings settings;
    settings.store().setValue(u"keep"_s, true);
    // QSettings::remove takes an empty key to mean the whole current group; through the store, the
    // same call must leave "keep" in place.
    settings.store().remove(QString());
    EXPECT_TRUE(settings.store().contains(u"keep"_s));
}

TEST(SettingsStore, SharedStoreCanBeReplaced) {
    // Test mode points the writable locations of QStandardPaths at separate test folders. It is
    // set first because the end of this test asks for a shared store that is not an isolated one.
    QStandardPaths::setTestModeEnabled(true);
    {
        IsolatedSettings settings;
        EXPECT_EQ(&SettingsStore::shared(), &settings.store());
    }
    // Restored: the user's own store, never the test's.
    IsolatedSettings other;
    SettingsStore::setShared(nullptr);
    EXPECT_NE(&SettingsStore::shared(), &other.store());
}
