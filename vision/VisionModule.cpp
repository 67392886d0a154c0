/*
 * Offers OpenCV resizing, blurring, foreground segmentation and smoothing through a constant table
 * of function pointers that one exported C function hands out. Callers own the pixel memory:
 * planes are wrapped in cv::Mat headers without copying, and results go into the buffers or the
 * regions object they pass in. Each operation reports its outcome as a QString, empty on success,
 * and turns a cv::Exception into such a text so that it does not pass through the table. No state
 * is kept between calls.
 */
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "VisionApi.h"

namespace {

using namespace vision;

int cvInterpolation(Interpolation interpolation) {
    switch (interpolation) {
        case Interpolation::linear:
            return cv::INTER_LINEAR;
        case Interpolation::cubic:
            return cv::INTER_CUBIC;
        case Interpolation::area:
            return cv::INTER_AREA;
    }
    // Reached only when the value matches none of the enumerators, for instance after a cast from
    // an integer.
    return cv::INTER_LINEAR;
}

// The returned header borrows plane.data, so the buffer must outlive it. The Mat shares memory
// even though the plane is const, which is how the operations write through a const target.
cv::Mat wrap(const FloatPlane& plane) {
    return cv::Mat(plane.height, plane.width, CV_32F, plane.data, plane.stride);
}

cv::Mat wrap(const BytePlane& plane) {
    return cv::Mat(plane.height, plane.width, CV_8UC(plane.channels), plane.data, plane.stride);
}

// Stride counts bytes, not elements: a row 100 floats wide needs at least 400. The width is tested
// for being positive before the cast, since a negative one would turn into a huge unsigned number.
bool usable(const FloatPlane& plane) {
    return plane.data && plane.width > 0 && plane.height > 0 &&
           plane.stride >= std::size_t(plane.width) * sizeof(float);
}

bool usable(const BytePlane& plane) {
    return plane.data && plane.width > 0 && plane.height > 0 && plane.channels >= 1 && plane.channels <= 4 &&
           plane.stride >= std::size_t(plane.width) * std::size_t(plane.channels);
}

QString failure(const cv::Exception& error) {
    return QString::fromStdString(error.err);
}

// Results are written into the caller's buffer; OpenCV would quietly
// allocate another one were anything not to match.
template <typename Plane>
QString resizeInto(const Plane& from, const Plane& to, Interpolation interpolation) {
    if (!usable(from) || !usable(to)) return QStringLiteral("empty or inconsistent plane");
    try {
        // The size and type of this header fix the output format, so the scale factors passed to
        // cv::resize stay 0 and are derived from the two sizes.
        cv::Mat target = wrap(to);
        cv::resize(wrap(from), target, target.size(), 0, 0, cvInterpolation(interpolation));
        if (target.data != reinterpret_cast<const uchar*>(to.data))
            return QStringLiteral("result outside the given buffer");
        return {};
    } catch (const cv::Exception& error) {
        return failure(error);
    }
}

QString resizeFloat(const FloatPlane& from, const FloatPlane& to, Interpolation interpolation) {
    return resizeInto(from, to, interpolation);
}

QString resizeBytes(const BytePlane& from, const BytePlane& to, Interpolation interpolation) {
    // The output of cv::resize takes the channel count of its source, so a differing target would
    // be reallocated instead of filled.
    if (from.channels != to.channels) return QStringLiteral("channel counts differ");
    return resizeInto(from, to, interpolation);
}

QString blur3Float(const FloatPlane& from, const FloatPlane& to) {
    // A blur keeps the size of its source, so unlike in resizeInto both planes must have equal
    // dimensions.
    if (!usable(from) || !usable(to) || from.width != to.width || from.height != to.height)
        return QStringLiteral("empty or inconsistent plane");
    try {
        cv::Mat target = wrap(to);
        cv::blur(wrap(from), target, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        if (target.data != reinterpret_cast<uchar*>(to.data))
            return QStringLiteral("result outside the given buffer");
        return {};
    } catch (const cv::Exception& error) {
        return failure(error);
    }
}

QString grabCut(const BytePlane& rgba, const GrabCutOptions& options, GrabCutRegions& regions) {
    if (!usable(rgba) || rgba.channels != 4) return QStringLiteral("The image could not be read");
    try {
        const cv::Mat source = wrap(rgba);
        // Shares the caller's pixels until a reduction is needed; the resize then gives working
        // its own buffer because the size differs, leaving the input untouched.
        cv::Mat working = source;
        const int longer = std::max(rgba.width, rgba.height);
        if (longer > options.workingSide) {
            const double scale = double(options.workingSide) / double(longer);
            // With workingSide 500, a 2000 x 1000 image gets scale 0.25 and becomes 500 x 250. The
            // lower bound of 1 keeps very thin images from rounding to an empty side.
            const cv::Size size(std::max(1, int(std::lround(rgba.width * scale))),
                                std::max(1, int(std::lround(rgba.height * scale))));
            cv::resize(source, working, size, 0, 0, cv::INTER_AREA);
        }
        regions.width = working.cols;
        regions.height = working.rows;
        regions.areas.clear();

        // Seeds: a frame along the edges and every transparent pixel are
        // background; the rest may be either.
        cv::Mat seeds(working.size(), CV_8U, cv::Scalar(cv::GC_PR_FGD));
        // The shorter side sets the frame's thickness: 320 x 200 with a share of 0.02 gives 4
        // pixels on each edge. At least one pixel is always taken.
        const int band =
            std::max(1, int(std::lround(std::min(working.cols, working.rows) * options.borderBandShare)));
        int background = 0;
        int undecided = 0;
        for (int y = 0; y < working.rows; ++y) {
            const uchar* pixel = working.ptr<uchar>(y);
            uchar* seed = seeds.ptr<uchar>(y);
            for (int x = 0; x < working.cols; ++x) {
                const bool frame =
                    x < band || y < band || x >= working.cols - band || y >= working.rows - band;
                // Pixels are four interleaved bytes with alpha last, so for x = 2 the alpha is
                // byte 11 of the row.
                if (frame || pixel[4 * x + 3] < options.opaqueAlpha) {
                    seed[x] = cv::GC_BGD;
                    ++background;
                } else {
                    ++undecided;
                }
            }
        }
        // Too few pixels of either kind to model the colours counts as success without regions:
        // labels are all 0 and areas stays empty, not even holding an entry for the background.
        if (background < options.minSeedPixels || undecided < options.minSeedPixels) {
            regions.labels.assign(working.total(), 0);
            return {};
        }

        cv::Mat colours;
        cv::cvtColor(working, colours, cv::COLOR_RGBA2BGR);
        cv::Mat backgroundModel;
        cv::Mat foregroundModel;
        // In mask mode the rectangle is ignored and seeds is both input and output. Pixels marked
        // GC_BGD keep that mark, while undecided ones end up as probable foreground or probable
        // background.
        cv::grabCut(colours, seeds, cv::Rect(), backgroundModel, foregroundModel, options.iterations,
                    cv::GC_INIT_WITH_MASK);

        const cv::Mat foreground = (seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD);
        // The vector is sized before the header takes its pointer, and must not be resized while
        // labels is in use, as that could move the storage.
        regions.labels.assign(working.total(), 0);
        cv::Mat labels(working.size(), CV_32S, regions.labels.data());
        cv::Mat stats;
        cv::Mat centroids;
        // Pixels touching only at a corner belong to the same region. Label 0 is everything
        // outside the foreground and is included in count, so areas[0] is the background's area
        // and areas[n] belongs to label n.
        const int count = cv::connectedComponentsWithStats(foreground, labels, stats, centroids, 8, CV_32S);
        if (labels.data != reinterpret_cast<uchar*>(regions.labels.data()))
            return QStringLiteral("labels outside the given buffer");
        for (int label = 0; label < count; ++label)
            regions.areas.push_back(stats.at<int>(label, cv::CC_STAT_AREA));
        return {};
    } catch (const cv::Exception& error) {
        return failure(error);
    }
}

// Both buffers hold three consecutive planes of width * height floats without row padding; channel
// c begins at c * width * height. The input is copied into an interleaved image before any output
// is written.
QString denoise(const float* planes, int width, int height, const DenoiseOptions& options, float* denoised) {
    if (!planes || !denoised || width < 1 || height < 1) return QStringLiteral("unexpected input shape");
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    try {
        // cv::Mat has no constructor for const data; the cast is only for that, as the merge just
        // reads these planes.
        auto* values = const_cast<float*>(planes);
        std::vector<cv::Mat> channels;
        for (int c = 0; c < 3; ++c)
            channels.emplace_back(height, width, CV_32F, values + std::size_t(c) * plane);
        cv::Mat colour;
        cv::merge(channels, colour);
        cv::Mat merged;
        cv::bilateralFilter(colour, merged, options.diameter, options.sigmaColour, options.sigmaSpace,
                            cv::BORDER_REPLICATE);
        colour.release();
        for (int c = 0; c < 3; ++c)
            channels[std::size_t(c)] = cv::Mat(height, width, CV_32F, denoised + std::size_t(c) * plane);
        // Copying the vector copies headers, not pixels. Channels thus keeps the intended
        // addresses for comparison after the split, even if an entry in targets were reallocated.
        std::vector<cv::Mat> targets = channels;
        cv::split(merged, targets);
        for (int c = 0; c < 3; ++c)
            if (targets[std::size_t(c)].data != channels[std::size_t(c)].data)
                return QStringLiteral("result outside the given buffer");
        return {};
    } catch (const cv::Exception& error) {
        return failure(error);
    }
}

QString resizeClamped(const FloatPlane& from, const FloatPlane& to) {
    // Cubic interpolation can overshoot near sharp edges, giving for example 1.04 beside a white
    // area, so the result is then limited in place to the range 0 to 1.
    if (QString error = resizeInto(from, to, Interpolation::cubic); !error.isEmpty()) return error;
    try {
        cv::Mat target = wrap(to);
        cv::min(target, 1.0, target);
        cv::max(target, 0.0, target);
        return {};
    } catch (const cv::Exception& error) {
        return failure(error);
    }
}

// The order must follow the fields of Api. The compiler would not notice blur3Float and
// resizeClamped being swapped, because their signatures are identical.
const Api api{kApiVersion, &resizeFloat, &resizeBytes, &blur3Float, &grabCut, &denoise, &resizeClamped};

}  // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up by name, and default
// visibility exports it even when the build hides symbols. The table is static: callers must not
// free it, and the pointer holds only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const vision::Api* plumet_vision_api() {
    return &api;
}
