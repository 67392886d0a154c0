#pragma once

#include <memory>

#include "preview/VectorRenderKey.h"
#include "trace/records/CancelToken.h"

class VectorRasterizer;

// A pane's one tile task. Each new key cancels the previous task's token
// (which cuts short its settle pause) and submits the new request.
//
// Threading: GUI thread only.
class PaneRenderTask final {
public:
    ~PaneRenderTask();
    void update(const std::shared_ptr<VectorRasterizer>& rasterizer,
                const std::optional<VectorTileRequest>& request);
    const VectorRenderKey& key() const { return m_key; }

private:
    VectorRenderKey m_key;
    // Held so that the key's identity cannot be reused by another document.
    std::shared_ptr<VectorRasterizer> m_rasterizer;
    CancelToken m_token;
};
