#include "trace/input/CancellableDevice.h"

CancellableDevice::CancellableDevice(QIODevice& inner, const CancelToken& cancel)
    : m_inner(inner), m_cancel(cancel) {
    // Unbuffered: each read reaches readData, and so the token.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!m_inner.isSequential()) QIODevice::seek(m_inner.pos());
}

bool CancellableDevice::seek(qint64 pos) {
    return m_inner.seek(pos) && QIODevice::seek(pos);
}

qint64 CancellableDevice::readData(char* data, qint64 maxSize) {
    if (m_cancel.isCancelled()) return -1;
    return m_inner.read(data, maxSize);
}
