#pragma once

// How a trace is made: at the input's own size, or as a quick proxy whose
// longer side is at most maxDimension pixels.
class TraceQuality final {
public:
    static constexpr TraceQuality full() { return TraceQuality(false, 0); }
    static constexpr TraceQuality proxy(int maxDimension) { return TraceQuality(true, maxDimension); }

    constexpr bool isProxy() const { return m_proxy; }
    // Meaningful for a proxy only.
    constexpr int maxDimension() const { return m_maxDimension; }

    constexpr bool operator==(const TraceQuality& other) const {
        return m_proxy == other.m_proxy && (!m_proxy || m_maxDimension == other.m_maxDimension);
    }

private:
    constexpr TraceQuality(bool proxy, int maxDimension) : m_proxy(proxy), m_maxDimension(maxDimension) {}

    bool m_proxy;
    int m_maxDimension;
};
