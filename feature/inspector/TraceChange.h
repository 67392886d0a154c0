#pragma once

// The kind of a settings report of the trace inspector: the settings it
// starts from (once per appearance), a change made while a slider is dragged
// (traced as a quick proxy), or a settled change.
enum class TraceChange { seeded, editing, committed };
