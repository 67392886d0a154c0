/*
 * Sizes and allocates multi-arrays, turning shapes into strides and byte counts with overflow
 * checks.
 */
#include "trace/input/RestoreBackend.h"

#include <stdexcept>

int RestoreTensor::elementSize(RestoreElementType type) {
    switch (type) {
        case RestoreElementType::float16:
            return 2;
        case RestoreElementType::float32:
        case RestoreElementType::int32:
            return 4;
        case RestoreElementType::float64:
            return 8;
    }
    // A value outside the enumerators counts as one byte, which keeps the division in
    // elementCount() defined.
    return 1;
}

qint64 RestoreTensor::elementCount() const {
    return data.size() / elementSize(type);
}

RestoreTensor RestoreTensor::packed(RestoreElementType type, const std::vector<qint64>& shape) {
    RestoreTensor tensor;
    tensor.type = type;
    tensor.shape = shape;
    tensor.strides.assign(shape.size(), 1);
    qint64 count = 1;
    // Runs from the last index back: shape [1, 3, 64, 64] gives strides [12288, 4096, 64, 1] and a
    // count of 12288. An empty shape gives one element.
    for (size_t i = shape.size(); i-- > 0;) {
        tensor.strides[i] = count;
        if (shape[i] < 0 || qMulOverflow(count, shape[i], &count))
            throw std::length_error("multi-array shape too large");
    }
    qint64 bytes = 0;
    if (qMulOverflow(count, qint64(elementSize(type)), &bytes))
        throw std::length_error("multi-array too large");
    tensor.data = QByteArray(qsizetype(bytes), '\0');
    return tensor;
}
