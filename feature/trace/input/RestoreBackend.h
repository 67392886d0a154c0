#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <map>
#include <vector>

// Element types of a multi-array, numbered as the common model runtimes do
// (kind in the high bits, bit width in the low bits).
enum class RestoreElementType : int {
    float16 = 0x10010,
    float32 = 0x10020,
    float64 = 0x10040,
    int32 = 0x20020,
};

// A multi-array: the element at index (i0, i1, ...) lives at element offset
// i0 * strides[0] + i1 * strides[1] + ... of `data`.
struct RestoreTensor {
    RestoreElementType type = RestoreElementType::float32;
    std::vector<qint64> shape;
    std::vector<qint64> strides;
    QByteArray data;

    // Bytes of one element of `type`.
    static int elementSize(RestoreElementType type);
    // Elements `data` holds.
    qint64 elementCount() const;
    // A zero-filled array of `shape`, rows packed, last index fastest.
    static RestoreTensor packed(RestoreElementType type, const std::vector<qint64>& shape);
};

// One named input or output value of a model. Only multi-arrays carry data;
// another kind is named so that a model answering with one is told apart.
struct RestoreFeature {
    bool isMultiArray = true;
    RestoreTensor array;
};
using RestoreFeatures = std::map<QString, RestoreFeature>;

// A loaded image-restoration model. Its contract: input "image", 32-bit
// floats of shape [1, 3, H, W] (red, green, blue planes, values 0 to 1);
// output "restored", 32- or 16-bit floats of shape [1, 3, 4H, 4W], rows
// contiguous. The caller serialises predictions.
class RestoreBackend {
public:
    virtual ~RestoreBackend() = default;

    // A zero-filled 32-bit float array of `shape` in the backend's own layout.
    virtual RestoreTensor makeInputArray(const std::vector<qint64>& shape) const {
        return RestoreTensor::packed(RestoreElementType::float32, shape);
    }
    // One prediction; throws a PipelineError when the model cannot run.
    virtual RestoreFeatures predict(const RestoreFeatures& inputs) = 0;
};
