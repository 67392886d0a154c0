#pragma once

// How a trace is made: at the input's own size, or as a quick proxy whose
// longer side is at most maxDimension pixels.
class TraceQuality final {
public:
    static constexpr TraceQuality full() { return TraceQuality(false, 0); }
    static constexpr TraceQuality proxy(int maxDimension) { return TraceQuality(true, maxDimension); }
    // Full quality for a caller that traces the input once and releases it
    // (batch, export): the engine keeps nothing for a re-trace, which lowers
    // the peak memory. The same result as full().
    static constexpr TraceQuality fullOnce() { return TraceQuality(false, 0, true); }

    constexpr bool isProxy() const { return m_proxy; }
    // Meaningful for a proxy only.
    constexpr int maxDimension() const { return m_maxDimension; }
    constexpr bool isSingleTrace() const { return m_singleTrace; }

    constexpr bool operator==(const TraceQuality& other) const {
        return m_proxy == other.m_proxy && (!m_proxy || m_maxDimension == other.m_maxDimension);
    }

private:
    constexpr TraceQuality(bool proxy, int maxDimension, bool singleTrace = false)
        : m_proxy(proxy), m_maxDimension(maxDimension), m_singleTrace(singleTrace) {}

    bool m_proxy;
    int m_maxDimension;
    bool m_singleTrace;
};
