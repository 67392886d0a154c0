// Small helpers for tests that trace through the public C interface.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "plx.h"

namespace plx_test {

struct SessionDeleter {
    void operator()(PLXSession* s) const { plx_session_free(s); }
};
using Session = std::unique_ptr<PLXSession, SessionDeleter>;

// The engine defaults on a zeroed record, then `change` applied.
inline PLXConfig config_with(const std::function<void(PLXConfig&)>& change = {}) {
    PLXConfig c;
    std::memset(&c, 0, sizeof c);
    plx_config_default(&c);
    if (change) change(c);
    return c;
}

struct Traced {
    bool ok = false;
    std::string text;  // the SVG, or the error text
    PLXStats stats{};
};

// The engine defaults on a zeroed record.
inline PLXConfig default_config() {
    return config_with();
}

// How often `needle` occurs in `text`, overlaps included.
inline size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// One trace without token or progress; stats read back on success.
inline Traced trace(PLXSession* session, const PLXConfig& config) {
    char* error = nullptr;
    char* svg = plx_trace(session, &config, nullptr, nullptr, nullptr, &error);
    Traced t;
    t.ok = svg != nullptr;
    t.text = svg ? svg : (error ? error : "");
    plx_string_free(svg);
    plx_string_free(error);
    if (t.ok) {
        EXPECT_EQ(plx_session_stats(session, &t.stats), 0);
    }
    return t;
}

}  // namespace plx_test
