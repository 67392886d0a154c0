/*
 * Checks that numbers turned into text, passed to the tool or kept in the settings store look the
 * same under a decimal-comma locale. The guard switches the locale first, so every conversion in
 * the test runs under it.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <string>

#include "IsolatedSettings.h"
#include "settings/ConversionSettings.h"
#include "settings/SVGOptimizationSettings.h"
#include "settings/ToolNumberText.h"

using namespace Qt::StringLiterals;

// Puts the process into a decimal-comma locale (C library and Qt) while it lives.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() : m_previous(std::setlocale(LC_ALL, nullptr)) {
        // Without German C locale data the environment's locale is used; Qt is set to German
        // either way.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "");
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, m_previous.c_str());
        QLocale::setDefault(QLocale::c());
    }

private:
    std::string m_previous;
};

TEST(LocaleIndependence, NumberTextsAndStoredNumbersIgnoreTheLocale) {
    DecimalCommaLocale locale;
    EXPECT_EQ(toolDoubleText(2.5), u"2.5"_s);
    EXPECT_EQ(toolDoubleText(0.005), u"0.005"_s);
    EXPECT_EQ(toolIntegerText(-12345), u"-12345"_s);

    ConversionSettings s = ConversionSettings::defaults();
    s.segmentLength = 1.25;
    EXPECT_TRUE(s.tracerToolArguments().contains(u"1.25"_s));

    IsolatedSettings settings;
    // The value must come back exactly equal after the store is reopened.
    settings.store().setValue(SVGOptimizationSettings::DefaultsKey::pathSmoothingTolerance, 0.0025);
    settings.store().setValue(u"commaText"_s, u"0,5"_s);
    SettingsStore& reopened = settings.reopen();
    EXPECT_EQ(SVGOptimizationSettings::loadFromDefaults().pathSmoothingTolerance, 0.0025);
    // "0,5" is not read as 0.5 or cut to 0: the fallback -1.0 comes back.
    EXPECT_EQ(reopened.doubleValue(u"commaText"_s, -1.0), -1.0);
}
