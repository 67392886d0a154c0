#pragma once

#include <QLocale>

// Makes `locale` the default while it lives and puts the previous one back
// after, also when an assertion leaves the test early.
class LocaleScope final {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    QLocale m_previous;
};
