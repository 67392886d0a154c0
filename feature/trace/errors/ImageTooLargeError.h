#pragma once

#include "trace/errors/PipelineError.h"

// An image whose pixel count is beyond what the engine can trace; refused
// before any pixel memory is allocated.
class ImageTooLargeError final : public PipelineError {
public:
    ImageTooLargeError(qint64 width, qint64 height);

    qint64 width() const { return m_width; }
    qint64 height() const { return m_height; }

    void raise() const override { throw *this; }
    ImageTooLargeError* clone() const override { return new ImageTooLargeError(*this); }

private:
    qint64 m_width;
    qint64 m_height;
};
