/*
 * Submits a tile request only when the rasterizer or the request differs from the last one, so
 * repeated updates with equal values leave a running render alone.
 */
#include "preview/PaneRenderTask.h"

#include "preview/VectorRasterizer.h"

PaneRenderTask::~PaneRenderTask() {
    m_token.cancel();
}

void PaneRenderTask::update(const std::shared_ptr<VectorRasterizer>& rasterizer,
                            const std::optional<VectorTileRequest>& request) {
    const VectorRenderKey key{rasterizer.get(), request};
    if (key == m_key) return;
    m_key = key;
    m_rasterizer = rasterizer;
    m_token.cancel();
    // The new request needs a token that the cancel above has not touched.
    m_token = CancelToken();
    if (rasterizer && request) rasterizer->submit(*request, m_token);
}
