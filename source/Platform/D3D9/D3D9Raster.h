#pragma once

// The software device's rasteriser: a queue of clears and primitives that is
// run on a small pool of threads, each thread owning interleaved horizontal
// bands of 16 rows, so primitives reach every pixel in the order they were
// queued. Called from the device's thread only.

#include "Platform/D3D9/D3D9Internal.h"
#include "Platform/D3D9/D3D9PresentTarget.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::d3d9detail {

// Screen coordinates beyond this many pixels from the origin are cut away
// before rasterising (keeps the fixed-point edge arithmetic exact).
constexpr float kGuardBand = 32768.0f;

// A primitive's run of pixels on a row is shaded in pieces that end at
// multiples of this many columns, each piece from values worked out at its
// own first pixel. A run limited to some columns shades the pieces they lie
// in from those same values and stores only the limited columns, so every
// pixel it draws gets the value a whole run gives it.
constexpr int kSpanPiece = 128;

// The columns [x0, x1) of one row.
using RowSpan = D3D9RowSpan;

// The columns of one row that a limited run draws: up to kRowRuns runs,
// apart and in order. Runs that come closer than kRunGap columns are joined
// (each run costs every primitive that reaches it a start of its own), and
// when a row would hold more, the two nearest are joined.
constexpr int kRowRuns = 4;
constexpr int kRunGap = 24;
struct RowRuns {
    int count = 0;
    RowSpan runs[kRowRuns];

    bool empty() const { return count == 0; }
    // Takes in the columns [x0, x1).
    void add(int x0, int x1);
    // From the first run's start to the last one's end.
    RowSpan hull() const { return count == 0 ? RowSpan{} : RowSpan{runs[0].x0, runs[count - 1].x1}; }
    int pixels() const;
    bool contains(int x) const;
};

struct Command {
    enum class Kind : uint8_t { Clear, Triangles, Lines, Points };
    Kind kind = Kind::Triangles;
    std::shared_ptr<const DrawState> state;
    uint32_t first = 0, count = 0; // vertices in the queue's vertex array
    // Clear only: the half-open rectangle (already inside the target) and values.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t flags = 0, color = 0;
    float z = 1.0f;
    uint8_t stencil = 0;
};

// Appends triangle (a, b, c), cut to the guard band when it reaches beyond
// it, as a list of triangles.
void emitTriangle(std::vector<Vertex>& out, const Vertex& a, const Vertex& b, const Vertex& c);
// Appends the segment (a, b), cut to the guard band; nothing when it lies
// wholly outside.
void emitLine(std::vector<Vertex>& out, const Vertex& a, const Vertex& b);

class Rasterizer {
public:
    Rasterizer();
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Threads that rasterise a flush, the calling thread included (1 to 64).
    void setThreadCount(int count);
    int threadCount() const { return m_threads; }
    // Optimised (AVX-512 or AVX2 where available; AVX2 at most unless
    // `widest`) or plain pixel loops.
    void setOptimised(bool optimised, bool widest = true);
    bool optimised() const { return m_optimised; }

    std::vector<Vertex>& vertices() { return m_vertices; }
    const std::vector<Command>& commands() const { return m_commands; }
    void push(Command command) { m_commands.push_back(std::move(command)); }
    bool idle() const { return m_commands.empty(); }
    // Number of the batch being queued; images remember it (Image::queuedWrite).
    uint64_t batch() const { return m_batch; }
    // Runs everything queued and empties the queue.
    void flush();
    // Runs everything queued, then swaps the queue's commands and vertices
    // with the given ones (which come back empty in the queue). With `spans`
    // (one per row of the target, which must be the only one), only those
    // columns of each row are drawn; every drawn pixel comes out as a full
    // run draws it.
    void flushInto(std::vector<Command>& commands, std::vector<Vertex>& vertices, const RowRuns* spans = nullptr);
    // Drops everything queued without running it.
    void discard();

private:
    void run();
    void runBand(int index, int count);
    void workerLoop(int index, uint64_t seen);
    void startWorkers();
    void stopWorkers();

    std::vector<Command> m_commands;
    std::vector<Vertex> m_vertices;
    SpanKernels m_kernels;
    bool m_optimised = true;
    int m_threads = 1;
    const RowRuns* m_spans = nullptr;
    uint64_t m_batch = 1;

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    uint64_t m_generation = 0;
    int m_remaining = 0;
    bool m_quit = false;
};

} // namespace platform::d3d9detail
